/*
 * Composes 32-bit pixels for the two screen modes, reading machine state through a VideoView.
 * TextScreenOf captures what one text frame needs, with colours and blink phases already resolved,
 * and RasterText draws from that alone without touching the machine. RasterGraphics does both
 * steps in one call. The caller owns the pixel buffers, which must hold a full frame.
 */
#include "host/pixels/text_raster.h"

#include "host/core/video_view.h"

namespace vague::host {

namespace {
std::uint32_t Pixel(Rgb rgb) {
    return 0xFF000000u | std::uint32_t(rgb.r) << 16 | std::uint32_t(rgb.g) << 8 | rgb.b;
}
}  // namespace

std::uint32_t DacColor(const std::array<std::uint8_t, video::kDacBytes>& dac, std::uint8_t index) {
    // Three bytes an entry: index 255 reads bytes 765 to 767.
    const std::uint8_t* rgb = &dac[index * 3u];
    return Pixel({Expand6(rgb[0]), Expand6(rgb[1]), Expand6(rgb[2])});
}

TextScreen TextScreenOf(const Machine& machine, const Cp437Font& font, std::uint64_t refresh) {
    VideoView view(machine);
    TextScreen screen;
    screen.cells = view.text().data();
    // The font is borrowed, so it must outlive the returned screen.
    screen.font = &font;
    for (int c = 0; c < 16; ++c)
        screen.colors[c] = Pixel(view.TextRgb(c));
    int cell = view.cursor_cell();
    screen.cursor_cell = (view.cursor_hidden() || cell >= kTextColumns * kTextRows) ? -1 : cell;
    screen.cursor_start = view.cursor_start();
    screen.cursor_end = view.cursor_end();
    // Refreshes 0 to 7 show the cursor, 8 to 15 do not, 16 shows it again.
    screen.cursor_visible = (refresh / kCursorBlinkRefreshes) % 2 == 0;
    screen.blink_visible = (refresh / kTextBlinkRefreshes) % 2 == 0;
    return screen;
}

void RasterText(const TextScreen& screen, std::uint32_t* pixels, int first_row, int last_row) {
    // A font with fewer than 16 lines leaves the rest of the cell in the background colour; lines
    // beyond 16 are not drawn.
    const int height = screen.font->height < kCellHeight ? screen.font->height : kCellHeight;
    first_row = first_row < 0 ? 0 : first_row;
    last_row = last_row >= kTextRows ? kTextRows - 1 : last_row;
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            int cell = row * kTextColumns + column;
            std::uint8_t ch = screen.cells[cell * 2];
            std::uint8_t attr = screen.cells[cell * 2 + 1];
            // Attribute 9Eh gives background 1, foreground 14 and blinking.
            std::uint32_t bg = screen.colors[(attr >> 4) & 0x07];
            std::uint32_t fg = screen.colors[attr & 0x0F];
            if ((attr & 0x80) && !screen.blink_visible)
                fg = bg;
            const std::uint8_t* glyph = screen.font->Glyph(ch);
            bool line_graphics = ch >= 0xC0 && ch <= 0xDF;
            bool cursor_here = cell == screen.cursor_cell && screen.cursor_visible;
            // Top left dot of the cell: row 1, column 2 starts at 1 * 16 * 720 + 2 * 9 = 11538.
            std::uint32_t* out = pixels + row * kCellHeight * kTextWidth + column * kCellWidth;
            for (int y = 0; y < kCellHeight; ++y, out += kTextWidth) {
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
                out[8] = (line_graphics && (bits & 0x01)) ? fg : bg;
            }
        }
    }
}

void RasterGraphics(const Machine& machine, std::uint32_t* pixels) {
    VideoView view(machine);
    std::array<std::uint32_t, video::kDacEntries> colors;
    // Resolving the palette once keeps the loop over the pixels to a plain table lookup.
    for (int i = 0; i < video::kDacEntries; ++i)
        colors[i] = Pixel(view.PixelRgb(std::uint8_t(i)));
    const std::uint8_t* frame = view.pixels().data();
    for (int i = 0; i < kGraphicsWidth * kGraphicsHeight; ++i)
        pixels[i] = colors[frame[i]];
}

}  // namespace vague::host
