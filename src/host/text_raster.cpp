/*
 * Turns the virtual PC's video memory into 32-bit pixels for a host to show. Text takes two steps:
 * TextScreenOf gathers the colours, cursor and blink phases for one refresh, then RasterText draws
 * a range of rows from them. Graphics go straight from the machine to pixels, and both paths get
 * their colours from DacColor.
 */
#include "host/text_raster.h"

namespace vague::host {

std::uint32_t DacColor(const std::array<std::uint8_t, 768>& dac, std::uint8_t index) {
    // Stretches 6 bits to 8 by repeating the top two bits at the bottom, so 0x3F becomes 255, not
    // 252, and 0x20 becomes 130.
    auto widen = [](std::uint8_t v) {
        v &= 0x3F;
        return std::uint32_t((v << 2) | (v >> 4));
    };
    const std::uint8_t* rgb = &dac[index * 3u];
    return 0xFF000000u | widen(rgb[0]) << 16 | widen(rgb[1]) << 8 | widen(rgb[2]);
}

// The result points into video memory and at the font rather than copying them, so both must
// outlive it.
TextScreen TextScreenOf(Machine& machine, const Cp437Font& font, std::uint64_t refresh) {
    Vga& vga = machine.vga();
    TextScreen screen;
    screen.cells = machine.At(mem::kText);
    screen.font = &font;
    for (int c = 0; c < 16; ++c)
        screen.colors[c] = DacColor(vga.dac(), vga.text_color_to_dac(c) & vga.pixel_mask());
    int cell = vga.cursor_location();
    bool hidden = (vga.cursor_start() & 0x20) != 0;
    // No cell has the number -1, so RasterText then draws no cursor.
    screen.cursor_cell = (hidden || cell >= kTextColumns * kTextRows) ? -1 : cell;
    screen.cursor_start = vga.cursor_start() & 0x1F;
    screen.cursor_end = vga.cursor_end() & 0x1F;
    screen.cursor_visible = (refresh / kCursorBlinkRefreshes) % 2 == 0;
    screen.blink_visible = (refresh / kTextBlinkRefreshes) % 2 == 0;
    return screen;
}

// Both rows are inclusive and clamped to the screen; `pixels` is the start of the whole screen,
// not of first_row.
void RasterText(const TextScreen& screen, std::uint32_t* pixels, int first_row, int last_row) {
    const int height = screen.font->height < kCellHeight ? screen.font->height : kCellHeight;
    first_row = first_row < 0 ? 0 : first_row;
    last_row = last_row >= kTextRows ? kTextRows - 1 : last_row;
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            int cell = row * kTextColumns + column;
            std::uint8_t ch = screen.cells[cell * 2];
            std::uint8_t attr = screen.cells[cell * 2 + 1];
            // Bit 7 means blink, leaving three bits for the background: 0x9E is colour 14 on 1,
            // blinking.
            std::uint32_t bg = screen.colors[(attr >> 4) & 0x07];
            std::uint32_t fg = screen.colors[attr & 0x0F];
            if ((attr & 0x80) && !screen.blink_visible)
                fg = bg;
            const std::uint8_t* glyph = screen.font->Glyph(ch);
            bool line_graphics = ch >= 0xC0 && ch <= 0xDF;
            bool cursor_here = cell == screen.cursor_cell && screen.cursor_visible;
            std::uint32_t* out = pixels + row * kCellHeight * kTextWidth + column * kCellWidth;
            for (int y = 0; y < kCellHeight; ++y, out += kTextWidth) {
                // A start below the end line draws nothing.
                if (cursor_here && y >= screen.cursor_start && y <= screen.cursor_end) {
                    // The cursor is drawn in the foreground colour whatever
                    // the blink phase of the character.
                    std::uint32_t cursor = screen.colors[attr & 0x0F];
                    for (int x = 0; x < kCellWidth; ++x)
                        out[x] = cursor;
                    continue;
                }
                std::uint8_t bits = y < height ? glyph[y] : 0;
                for (int x = 0; x < 8; ++x)
                    out[x] = (bits & (0x80 >> x)) ? fg : bg;
                // The font has eight columns; line-drawing characters repeat the eighth in the
                // ninth so that horizontal lines join.
                out[8] = (line_graphics && (bits & 0x01)) ? fg : bg;
            }
        }
    }
}

void RasterGraphics(Machine& machine, std::uint32_t* pixels) {
    Vga& vga = machine.vga();
    std::array<std::uint32_t, 256> colors;
    for (int i = 0; i < 256; ++i)
        colors[i] = DacColor(vga.dac(), std::uint8_t(i & vga.pixel_mask()));
    const std::uint8_t* frame = machine.At(mem::kGraphics);
    for (int i = 0; i < kGraphicsWidth * kGraphicsHeight; ++i)
        pixels[i] = colors[frame[i]];
}

}  // namespace vague::host
