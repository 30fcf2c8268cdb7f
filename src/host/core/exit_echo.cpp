/*
 * Turns the emulated screen into UTF-8 text, with ANSI colours on request. A text screen is read
 * straight from its character and attribute cells; a graphics screen has its characters recognised
 * by comparing 8x8 pixel cells with the font. Both paths drop leading and trailing empty rows,
 * keep the empty ones between, trim blanks at row ends and close each coloured row with a reset.
 * Nothing is written back to the machine.
 */
#include "host/core/exit_echo.h"

#include <cstring>

#include "host/core/term_color.h"
#include "host/core/video_view.h"
#include "platform/cp437.h"

namespace vague::host {

namespace {
constexpr int kColumns = video::kTextColumns;
constexpr int kRows = video::kTextRows;
// The teletype's grid in mode 13h: 8x8 cells.
constexpr int kGlyphSize = 8;
constexpr int kGraphicsColumns = video::kGraphicsWidth / kGlyphSize;  // 40
constexpr int kGraphicsRows = video::kGraphicsHeight / kGlyphSize;    // 25
}  // namespace

std::string RenderExitEcho(const Machine& machine, bool ansi_colors) {
    // The depth affects only the colour sequences, so without ansi_colors the choice makes no
    // difference to the text.
    return RenderExitEcho(machine, ansi_colors, term::ChooseColorDepth(std::nullopt));
}

namespace {
// In mode 13h the BIOS teletype draws characters from the ROM 8x8 font in
// one colour on black, on a grid of 40x25 cells: that is how the run-time
// error report reaches a graphics screen. Rows made only of such characters
// and blank cells are read back; a row with anything else (a picture) is
// left out.
std::string RenderGraphicsText(const Machine& machine, bool ansi_colors, term::ColorDepth depth) {
    VideoView view(machine);
    const std::uint8_t* pixels = view.pixels().data();
    const std::uint8_t* font = view.font8();
    std::string out;
    // Held back until another text row follows, so empty rows at the end never reach the output.
    std::string pending;  // empty rows between text rows
    bool any = false;
    for (int row = 0; row < kGraphicsRows; ++row) {
        bool text_row = true, has_word = false;
        int last_color = -1;
        int length = 0;
        std::string cells;
        for (int column = 0; column < kGraphicsColumns && text_row; ++column) {
            int color = 0;
            std::uint8_t bits[kGlyphSize];
            for (int y = 0; y < kGlyphSize && text_row; ++y) {
                bits[y] = 0;
                for (int x = 0; x < kGlyphSize; ++x) {
                    std::uint8_t p = pixels[(row * kGlyphSize + y) * video::kGraphicsWidth +
                                            column * kGlyphSize + x];
                    if (p == 0)
                        continue;
                    // Pixel 0 is background; a second non-zero value within one cell means it is
                    // not a teletype character.
                    if (color != 0 && p != color)
                        text_row = false;
                    color = p;
                    // Bit 7 is the leftmost pixel, the layout of the font's rows, so the cell can
                    // be compared byte for byte.
                    bits[y] = std::uint8_t(bits[y] | (0x80 >> x));
                }
            }
            if (!text_row)
                break;
            int ch = ' ';
            if (color != 0) {
                ch = -1;
                for (int c = 1; c < 256 && ch < 0; ++c) {
                    // 0xDB is the solid block: a cell filled with one colour would match it, and a
                    // plain patch of a picture would pass as text. When glyphs look alike, the
                    // lowest code wins.
                    if (c != 0xDB && std::memcmp(font + c * kGlyphSize, bits, kGlyphSize) == 0)
                        ch = c;
                }
                if (ch < 0) {
                    text_row = false;
                    break;
                }
                // Setting bit 0x20 folds capitals onto small letters ('A', 41h, becomes 61h). A
                // row without a single letter or digit is treated as empty, even if its cells all
                // match glyphs.
                has_word = has_word || (ch >= '0' && ch <= '9') ||
                           ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z');
            }
            // Spaces have no visible colour here, so they neither emit a sequence nor disturb
            // last_color.
            if (ansi_colors && ch != ' ' && color != last_color) {
                cells += "\x1b[0;";
                term::AppendColorParams(
                    cells, term::MapColor(view.PixelRgb(std::uint8_t(color)), depth), depth, false);
                cells += 'm';
                last_color = color;
            }
            cp437::AppendUtf8(cells, cp437::kGlyphToUnicode[std::uint8_t(ch)]);
            // Measured in bytes, not columns, because colour sequences and UTF-8 characters take
            // several; the resize below then cuts exactly behind the last visible character.
            if (ch != ' ')
                length = int(cells.size());
        }
        if (!text_row || !has_word) {
            if (any)
                pending += '\n';
            continue;
        }
        cells.resize(std::size_t(length));
        out += pending;
        pending.clear();
        out += cells;
        if (ansi_colors)
            out += "\x1b[0m";
        out += '\n';
        any = true;
    }
    return out;
}
}  // namespace

std::string RenderExitEcho(const Machine& machine, bool ansi_colors, term::ColorDepth depth) {
    std::string out;
    VideoView view(machine);
    if (view.graphics())
        return RenderGraphicsText(machine, ansi_colors, depth);
    // The exact colours decide whether a background is black; the mapped ones are what gets
    // written.
    Rgb rgb[16];
    std::uint32_t colors[16];
    for (int i = 0; i < 16; ++i) {
        rgb[i] = view.TextRgb(i);
        colors[i] = term::MapColor(rgb[i], depth);
    }
    // Codes 00h, 20h and FFh all count as empty cells.
    auto blank = [](std::uint8_t ch) { return ch == 0x00 || ch == 0x20 || ch == 0xFF; };
    // The length of each row once its trailing blanks are gone.
    int length[kRows];
    int first = -1, last = -1;
    for (int row = 0; row < kRows; ++row) {
        length[row] = 0;
        for (int column = 0; column < kColumns; ++column) {
            std::uint8_t ch = view.Char(column, row);
            std::uint8_t attr = view.Attr(column, row);
            // With colours on, a blank cell on a non-black background is visible and must survive
            // the trimming. Without them only characters count, so a coloured bar of spaces
            // vanishes.
            bool shows = !blank(ch) || (ansi_colors && !(rgb[(attr >> 4) & 7] == Rgb{}));
            if (shows)
                length[row] = column + 1;
        }
        if (length[row] > 0) {
            if (first < 0)
                first = row;
            last = row;
        }
    }
    if (first < 0)
        return out;
    for (int row = first; row <= last; ++row) {
        // Starts at a value no attribute has, so the first cell of a row sets its colours again
        // after the previous row's reset.
        int previous_attr = -1;
        for (int column = 0; column < length[row]; ++column) {
            std::uint8_t ch = view.Char(column, row);
            std::uint8_t attr = view.Attr(column, row);
            if (ansi_colors && attr != previous_attr) {
                // The leading 0 clears the previous blink, which the colour parameters alone would
                // leave on. Attribute 9Eh splits into blink (bit 7), background 1 (bits 4 to 6)
                // and foreground 14 (low four bits).
                out += "\x1b[0";
                if (attr & 0x80)
                    out += ";5";
                out += ';';
                term::AppendColorParams(out, colors[attr & 0x0F], depth, false);
                out += ';';
                term::AppendColorParams(out, colors[(attr >> 4) & 7], depth, true);
                out += 'm';
                previous_attr = attr;
            }
            cp437::AppendUtf8(out, blank(ch) ? U' ' : cp437::kGlyphToUnicode[ch]);
        }
        // The reset comes before the newline, so that a background colour does not run on into the
        // terminal's next line.
        if (ansi_colors && length[row] > 0)
            out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

}  // namespace vague::host
