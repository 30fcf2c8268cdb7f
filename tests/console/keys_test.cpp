// Keys: keystrokes of the BIOS buffer folded into one-byte key codes.
#include <gtest/gtest.h>

#include "console/keys.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::TestPc;

TEST(Keys, ReadKeyGivesTheCharacterOrTheScanCodeWithBit7Set) {
    struct Case {
        const char* name;
        std::uint8_t scan, character, code;
    };
    const Case cases[] = {
        {"a letter", 0x1E, 'a', 'a'},
        {"Esc", 0x01, 0x1B, 0x1B},
        {"Backspace", 0x0E, 0x08, 0x08},
        {"F1", 0x3B, 0, 0xBB},
        {"F10", 0x44, 0, 0xC4},
        {"Up", 0x48, 0, 0xC8},
        {"Del", 0x53, 0, 0xD3},
        // A character of 80h or more is not told apart from an extended key.
        {"the character C8h reads as Up", 0x00, 0xC8, 0xC8},
        {"a grey-pad arrow (E0h) gives its character", 0x48, 0xE0, 0xE0},
        // OR, not an addition: bit 7 already set stays, nothing carries out.
        {"Ctrl+PgUp, scan 84h", 0x84, 0, 0x84},
        {"scan FFh", 0xFF, 0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPc pc;
        pc.TypeChar(c.character, c.scan);
        EXPECT_EQ(keys::ReadKey(), c.code);
        EXPECT_FALSE(keys::KeyPressed()) << "the keystroke was removed";
    }
}

TEST(Keys, KeyPressedLeavesTheKeystrokeInTheBuffer) {
    TestPc pc;
    EXPECT_FALSE(keys::KeyPressed());
    pc.TypeExtended(0x4B);
    pc.TypeChar('x');
    EXPECT_TRUE(keys::KeyPressed());
    EXPECT_TRUE(keys::KeyPressed());
    EXPECT_EQ(keys::ReadKey(), 0xCB);
    EXPECT_TRUE(keys::KeyPressed());
    EXPECT_EQ(keys::ReadKey(), 'x');
    EXPECT_FALSE(keys::KeyPressed());
}

// A keyboard on which the key arrives only after the program has waited a
// few times: polls see nothing, ReadKey must keep waiting.
class LateHost : public testing::TestHost {
  public:
    void KeyboardService(bool wait_for_key) override {
        if (!wait_for_key)
            return;
        if (++waits_for_key == 3)
            machine->keyboard().Push({0x50, 0});
    }
    Machine* machine = nullptr;
    int waits_for_key = 0;
};

TEST(Keys, ReadKeyWaitsForAKeystroke) {
    TestPc pc;
    LateHost host;
    host.machine = &pc.machine;
    pc.machine.set_host(host);
    EXPECT_FALSE(keys::KeyPressed());
    EXPECT_EQ(keys::ReadKey(), 0xD0);
    EXPECT_EQ(host.waits_for_key, 3);
    pc.machine.set_host(pc.host);
}

}  // namespace
}  // namespace vague
