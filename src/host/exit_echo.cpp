/*
 * Turns text memory into terminal lines in two passes. The first measures each row and finds the
 * first and last rows that show something; the second writes the rows between them, so blank rows
 * at the top and bottom vanish while those in the middle remain as empty lines. The overload
 * without a depth picks one and calls the other.
 */
#include "host/exit_echo.h"

#include "host/term_frame.h"
#include "platform/cp437.h"

namespace vague::host {

namespace {
constexpr int kColumns = 80;
constexpr int kRows = 25;
}  // namespace

std::string RenderExitEcho(const Machine& machine, bool ansi_colors) {
    return RenderExitEcho(machine, ansi_colors, term::ChooseColorDepth(TerminalColors::kAuto));
}

std::string RenderExitEcho(const Machine& machine, bool ansi_colors, term::ColorDepth depth) {
    std::string out;
    if (machine.vga().mode() == 0x13)
        return out;
    const std::uint8_t* text = machine.At(mem::kText);
    term::Rgb rgb[16];
    std::uint32_t colors[16];
    for (int i = 0; i < 16; ++i) {
        rgb[i] = term::TextColorRgb(machine, i);
        colors[i] = term::MapColor(rgb[i], depth);
    }
    auto blank = [](std::uint8_t ch) { return ch == 0x00 || ch == 0x20 || ch == 0xFF; };
    // The length of each row once its trailing blanks are gone.
    int length[kRows];
    int first = -1, last = -1;
    for (int row = 0; row < kRows; ++row) {
        length[row] = 0;
        for (int column = 0; column < kColumns; ++column) {
            std::uint8_t ch = text[row * 160 + column * 2];
            std::uint8_t attr = text[row * 160 + column * 2 + 1];
            // A blank still shows when colours are on and its background is not black: a space
            // with attribute 1Fh counts if colour 1 is not black.
            bool shows = !blank(ch) || (ansi_colors && !(rgb[(attr >> 4) & 7] == term::Rgb{}));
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
        // No attribute byte equals -1, so each row's first cell sets its colours anew after the
        // previous row's reset.
        int previous_attr = -1;
        for (int column = 0; column < length[row]; ++column) {
            std::uint8_t ch = text[row * 160 + column * 2];
            std::uint8_t attr = text[row * 160 + column * 2 + 1];
            if (ansi_colors && attr != previous_attr) {
                // The leading 0 clears a blink left by the cell before.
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
        // Resets before the newline, so that no background runs on.
        if (ansi_colors && length[row] > 0)
            out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

}  // namespace vague::host
