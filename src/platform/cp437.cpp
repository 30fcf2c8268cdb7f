/*
 * Converts between code page 437 bytes, Unicode and UTF-8. Two 256-entry tables drive the outward
 * direction: ToUtf8 keeps control codes as they are, while GlyphsToUtf8 shows them as the symbols
 * drawn on screen. Inward, FromUtf8 peels off one character at a time with DecodeUtf8 and looks up
 * its byte with FromUnicode, which searches the same tables.
 */
#include "platform/cp437.h"

namespace vague::cp437 {

namespace {
// The IBM symbols that the VGA's character generator shows for 01h-1Fh.
constexpr char32_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr std::array<char32_t, 256> MakeTable(bool glyphs) {
    std::array<char32_t, 256> t{};
    for (int i = 0; i < 128; ++i)
        t[i] = static_cast<char32_t>(i);
    for (int i = 0; i < 128; ++i)
        t[128 + i] = detail::kHigh[i];
    // The two tables differ only in 00h-1Fh and 7Fh; byte 0 becomes a space among the glyphs.
    if (glyphs) {
        for (int i = 0; i < 32; ++i)
            t[i] = kLowGlyphs[i];
        t[0x7F] = 0x2302;
    }
    return t;
}
}  // namespace

const std::array<char32_t, 256> kTextToUnicode = MakeTable(false);
const std::array<char32_t, 256> kGlyphToUnicode = MakeTable(true);

// Control characters and ASCII map to themselves before any search, so U+0001 and U+263A both give
// byte 01h.
std::optional<std::uint8_t> FromUnicode(char32_t c) {
    if (c < 0x80)
        return static_cast<std::uint8_t>(c);
    for (int i = 128; i < 256; ++i) {
        if (kTextToUnicode[i] == c)
            return static_cast<std::uint8_t>(i);
    }
    // Starts at 1 because glyph 0 is a space, which the first test has already returned as 20h.
    for (int i = 1; i < 32; ++i) {
        if (kGlyphToUnicode[i] == c)
            return static_cast<std::uint8_t>(i);
    }
    if (c == 0x2302)
        return 0x7F;
    return std::nullopt;
}

// Picks the shortest form by range: U+00E9 is below 800h and becomes C3 A9. The value is not
// checked, so it must be a valid code point.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The cast to unsigned char matters where char is signed: byte 82h would otherwise be a
    // negative index.
    for (char b : bytes)
        AppendUtf8(out, kTextToUnicode[static_cast<unsigned char>(b)]);
    return out;
}

std::string GlyphsToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes)
        AppendUtf8(out, kGlyphToUnicode[static_cast<unsigned char>(b)]);
    return out;
}

// Decodes the first character of `s`. `length` is written only on success, so callers must test
// the result before using it.
std::optional<char32_t> DecodeUtf8(std::string_view s, std::size_t& length) {
    if (s.empty())
        return std::nullopt;
    auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n;
    char32_t c;
    if (b0 < 0x80) {
        length = 1;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        c = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the string is refused here, before the loop reads its
    // continuation bytes.
    if (s.size() < n)
        return std::nullopt;
    for (std::size_t i = 1; i < n; ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 98 BA goes from 2h to 98h to 263Ah.
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum is indexed by sequence length: C0 80 decodes to 0 with n = 2, below 80h, and is
    // refused.
    if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    length = n;
    return c;
}

// All or nothing: one malformed sequence or one character without a byte discards the whole
// result. Empty input gives an empty string, not nullopt.
std::optional<std::string> FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        std::size_t n = 0;
        auto c = DecodeUtf8(utf8, n);
        if (!c)
            return std::nullopt;
        auto b = FromUnicode(*c);
        if (!b)
            return std::nullopt;
        out += static_cast<char>(*b);
        // A successful decode sets n to at least 1, so the loop always advances.
        utf8.remove_prefix(n);
    }
    return out;
}

}  // namespace vague::cp437
