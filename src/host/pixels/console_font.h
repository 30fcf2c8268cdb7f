#pragma once
// The bitmap fonts the hosts draw with, read at start from the console fonts
// that the system installs (console-data on Debian, kbd elsewhere), never
// copied into this program.
//
// A console font is a PSF file (version 1 or 2, gzip-compressed or not) of
// 256 or 512 glyphs, one bit a dot, with an optional table of the Unicode
// characters each glyph shows. The hosts want 256 glyphs in code page 437
// order: where the file has a Unicode table, each code page 437 byte takes
// the glyph that the table gives for its character; without one, the file's
// own order is taken as is.
//
// Two fonts are used: the 8x16 text font of the window (default8x16), and the
// ROM 8x8 font of the virtual BIOS (C000:3000, the font information call),
// taken from cp865-8x8, whose three glyphs that differ from code page 437
// (9Bh, 9Dh, AFh) come from a Latin-1 8x8 font with a Unicode table.
// Failures (file missing, truncated, not a PSF, wrong glyph size) are a value
// and a message that names the file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace vague::host {

// A parsed PSF file.
struct PsfFont {
    int width = 8;
    int height = 0;
    int bytes_per_row = 1;
    int glyph_count = 0;
    std::vector<std::uint8_t> bitmaps;           // glyph_count * height * bytes_per_row
    std::vector<std::vector<char32_t>> unicode;  // per glyph; empty when the file has no table
    const std::uint8_t* Glyph(int index) const {
        return bitmaps.data() + std::size_t(index) * height * bytes_per_row;
    }
};

// Parses the bytes of a PSF file (already decompressed). `name` is used in
// the message.
std::optional<PsfFont> ParsePsf(std::string_view data, std::string_view name, std::string& error);

// Reads a whole file, decompressing it when it is gzip data.
std::optional<std::string> ReadMaybeGzipped(const std::string& path, std::string& error);

// 256 glyphs of 8 dots by `height` lines in code page 437 order, one byte a
// line, the leftmost dot in bit 7.
struct Cp437Font {
    int height = 0;
    std::vector<std::uint8_t> glyphs;  // 256 * height
    const std::uint8_t* Glyph(std::uint8_t ch) const { return glyphs.data() + ch * height; }
};

// Glyphs of an 8-dot-wide PSF font in code page 437 order (see above).
// Fails when the font is not 8 dots wide or, with a Unicode table, lacks a
// character of code page 437.
std::optional<Cp437Font> ToCp437(const PsfFont& font, std::string_view name, std::string& error);

// The folders searched for console fonts, in order.
std::vector<std::string> ConsoleFontDirs();

// Finds `file` (e.g. "default8x16.psf.gz") in `dirs` and reads it as a PSF.
std::optional<PsfFont> LoadConsoleFont(const std::vector<std::string>& dirs, std::string_view file,
                                       std::string& error);

// The 8x16 text font of the window host.
std::optional<Cp437Font> LoadTextFont(const std::vector<std::string>& dirs, std::string& error);

// The 8x8 ROM font for the virtual BIOS.
std::optional<Cp437Font> LoadRomFont8(const std::vector<std::string>& dirs, std::string& error);

// Loads the 8x8 font from the installed console fonts and writes it into the
// machine's ROM at C000:3000. Returns false with `error` set when no font is
// found; the ROM then keeps what it had.
bool InstallRomFont8(Machine& machine, std::string& error);

}  // namespace vague::host
