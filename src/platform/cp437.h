#pragma once
// Code page 437, the character set of the PC's text screen and of every text
// the program shows, and its one table of Unicode equivalents.
//
// Two readings of a byte exist: as text (00h-7Fh are ASCII, control codes
// included, 80h-FFh the accented letters, box drawing and symbols) and as a
// glyph on the screen (00h a blank, 01h-1Fh the IBM symbols such as U+263A,
// 7Fh the house U+2302). Text conversions use the first, snapshots and the
// screen the second. The literal operator _cp converts the UTF-8 of a source
// file once, at compile time; a character outside code page 437 does not
// compile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vague::cp437 {

// Unicode of each byte read as text.
extern const std::array<char32_t, 256> kTextToUnicode;
// Unicode of each byte as the VGA shows it.
extern const std::array<char32_t, 256> kGlyphToUnicode;

// The byte whose text reading is `c`, or nullopt when code page 437 has none.
// The IBM symbols U+263A ... for 01h-1Fh and U+2302 for 7Fh map to their bytes
// as well, so a snapshot's text converts back.
std::optional<std::uint8_t> FromUnicode(char32_t c);

// Bytes as UTF-8 text (text reading) or as screen glyphs.
std::string ToUtf8(std::string_view bytes);
std::string GlyphsToUtf8(std::string_view bytes);
void AppendUtf8(std::string& out, char32_t c);

// UTF-8 to code page 437. Returns nullopt when the input is not valid UTF-8
// or holds a character that code page 437 lacks.
std::optional<std::string> FromUtf8(std::string_view utf8);

// Decodes one UTF-8 sequence at the start of `s`; returns the code point and
// sets `length`, or returns nullopt for an invalid or incomplete sequence.
std::optional<char32_t> DecodeUtf8(std::string_view s, std::size_t& length);

namespace detail {
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr int ByteOf(char32_t c) {
    if (c < 0x80)
        return static_cast<int>(c);
    for (int i = 0; i < 128; ++i) {
        if (kHigh[i] == c)
            return 0x80 + i;
    }
    return -1;
}

template <std::size_t N>
struct Utf8Literal {
    char chars[N]{};
    consteval Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            chars[i] = s[i];
    }
};

// A code page 437 text made at compile time: at most N-1 bytes.
template <std::size_t N>
struct Cp437Literal {
    std::uint8_t length = 0;
    char bytes[N]{};
    constexpr std::string_view view() const { return {bytes, length}; }
};

template <std::size_t N>
consteval Cp437Literal<N> Convert(const Utf8Literal<N>& in) {
    Cp437Literal<N> out;
    std::size_t i = 0;
    std::size_t n = 0;
    while (i + 1 < N) {
        auto b = static_cast<unsigned char>(in.chars[i]);
        char32_t c;
        if (b < 0x80) {
            c = b;
            i += 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(in.chars[i + 1]) & 0x3Fu);
            i += 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(in.chars[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(in.chars[i + 2]) & 0x3Fu);
            i += 3;
        } else {
            throw "code page 437 has no such character";
        }
        int byte = ByteOf(c);
        if (byte < 0)
            throw "code page 437 has no such character";
        if (n >= 255)
            throw "text longer than 255 characters";
        out.bytes[n++] = static_cast<char>(byte);
    }
    out.length = static_cast<std::uint8_t>(n);
    return out;
}
}  // namespace detail

}  // namespace vague::cp437

namespace vague {
// "Fichier introuvable"_cp: the code page 437 bytes of a UTF-8 literal, made
// by the compiler. Converts to PString (pstring.h).
template <cp437::detail::Utf8Literal L>
consteval auto operator""_cp() {
    return cp437::detail::Convert(L);
}
}  // namespace vague
