// Hexadecimal text of bytes and words as the messages write it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "errors/hexfmt.h"

namespace vague {
namespace {

// The notation written another way: the value in uppercase hex without
// leading zeros, a "0" in front of a leading letter, then "h".
std::string Reference(unsigned value) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", value);
    std::string s = digits;
    if (s[0] >= 'A')
        s = "0" + s;
    return s + "h";
}

TEST(HexFormat, TableValues) {
    struct Case {
        unsigned value;
        const char* byte;  // nullptr: not a byte
        const char* word;
    };
    const Case cases[] = {
        {0, "0h", "0h"},
        {7, "7h", "7h"},
        {10, "0Ah", "0Ah"},
        {12, "0Ch", "0Ch"},
        {15, "0Fh", "0Fh"},
        {16, "10h", "10h"},
        {79, "4Fh", "4Fh"},
        {160, "0A0h", "0A0h"},
        {165, "0A5h", "0A5h"},
        {255, "0FFh", "0FFh"},
        {256, nullptr, "100h"},
        {275, nullptr, "113h"},
        {3840, nullptr, "0F00h"},
        {4096, nullptr, "1000h"},
        {40960, nullptr, "0A000h"},
        {65535, nullptr, "0FFFFh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.byte) {
            EXPECT_EQ(hexfmt::HexByte(std::uint8_t(c.value)).str(), c.byte);
        }
        EXPECT_EQ(hexfmt::HexWord(std::uint16_t(c.value)).str(), c.word);
    }
}

TEST(HexFormat, EveryByteAndEveryWordMatchAnIndependentFormatter) {
    for (unsigned v = 0; v < 256; ++v) {
        PString text = hexfmt::HexByte(std::uint8_t(v));
        ASSERT_EQ(text.str(), Reference(v)) << v;
        ASSERT_EQ(text.size(), v < 10 ? 2u : v < 160 ? 3u : 4u) << v;
    }
    for (unsigned v = 0; v < 65536; ++v)
        ASSERT_EQ(hexfmt::HexWord(std::uint16_t(v)).str(), Reference(v)) << v;
}

}  // namespace
}  // namespace vague
