#pragma once
// Turns the virtual VGA's picture into pixels, as a VGA's scan-out does:
// pixels are 32-bit 0xAARRGGBB values (alpha FFh).
//
// Text mode 03h: 80 x 25 cells of 9 x 16 dots (720 x 400). A cell is its
// character byte's 8x16 glyph and a ninth column that repeats the eighth for
// the line-drawing characters C0h-DFh (so boxes join) and shows the
// background for all others. Attribute bits 0-3 are the foreground colour,
// bits 4-6 the background, bit 7 makes the foreground blink (the BIOS's
// default), on for 16 refreshes and off for 16. The hardware cursor covers
// the lines from the CRTC cursor start to end register (0Ah/0Bh, bits 0-4)
// of the cell at the CRTC location in the cell's foreground colour, on for 8
// refreshes and off for 8; bit 5 of the start register hides it, as does a
// start line after the end line.
//
// Colours: a text colour goes through the attribute controller's palette to
// a DAC entry, a mode 13h pixel is a DAC entry itself; both through the pixel
// mask. DAC components are 6 bits, widened to 8 as (v << 2) | (v >> 4).

#include <array>
#include <cstdint>

#include "host/pixels/console_font.h"
#include "platform/machine.h"

namespace vague::host {

constexpr int kTextColumns = video::kTextColumns;
constexpr int kTextRows = video::kTextRows;
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;
constexpr int kTextWidth = kTextColumns * kCellWidth;  // 720
constexpr int kTextHeight = kTextRows * kCellHeight;   // 400
constexpr int kGraphicsWidth = video::kGraphicsWidth;
constexpr int kGraphicsHeight = video::kGraphicsHeight;

// Blink periods of a VGA, in refreshes: the cursor toggles every 8, blinking
// characters every 16.
constexpr std::uint64_t kCursorBlinkRefreshes = 8;
constexpr std::uint64_t kTextBlinkRefreshes = 16;

// DAC entry `index` as a pixel, without the pixel mask.
std::uint32_t DacColor(const std::array<std::uint8_t, video::kDacBytes>& dac, std::uint8_t index);

// What one text frame is made of.
struct TextScreen {
    const std::uint8_t* cells = nullptr;     // 80 * 25 (character, attribute) pairs
    std::array<std::uint32_t, 16> colors{};  // text colour -> pixel
    const Cp437Font* font = nullptr;         // 16 lines a glyph
    int cursor_cell = -1;                    // -1: none
    int cursor_start = 0;
    int cursor_end = 0;
    bool cursor_visible = false;  // the cursor's blink phase (and not hidden)
    bool blink_visible = true;    // the blinking characters' phase
};

// The text frame of `machine` at refresh `refresh` (for the blink phases).
TextScreen TextScreenOf(const Machine& machine, const Cp437Font& font, std::uint64_t refresh);

// Draws a text frame into `pixels` (720 * 400, row after row): the text rows
// `first_row` to `last_row`, leaving the other pixels as they are.
void RasterText(const TextScreen& screen, std::uint32_t* pixels, int first_row = 0,
                int last_row = kTextRows - 1);

// Draws mode 13h's 320 x 200 frame of `machine` into `pixels`.
void RasterGraphics(const Machine& machine, std::uint32_t* pixels);

}  // namespace vague::host
