#pragma once
// What the virtual VGA shows, read-only, for every host and the snapshot
// writer: the mode, the 80x25 text cells with their attributes and the
// hardware cursor, the 320x200 pixels of mode 13h, and the colours as the
// DAC puts them out. Hosts read the screen through this view only, so the
// layout of video memory (two bytes a cell, 160 a row, one byte a pixel)
// and the widening of the DAC's 6-bit components are written down once.
//
// The view holds a reference to the machine and copies nothing: it shows
// the machine's state at the moment of each call.

#include <array>
#include <cstdint>
#include <span>

#include "platform/machine.h"

namespace vague::host {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A 6-bit DAC component as 8 bits, the way a VGA's output spans the range:
// repeating the top bits maps 0 to 0 and 63 to 255, evenly in between.
constexpr std::uint8_t Expand6(std::uint8_t v) {
    v &= 0x3F;
    return std::uint8_t((v << 2) | (v >> 4));
}

// One picture of the screen as a value, for whatever keeps, compares or
// encodes it (snapshots, recordings, the terminal's pictures). Mode 13h:
// the 320x200 DAC entries its pixels show (through the pixel mask). Text
// mode: the 80x25 (character, attribute) cells and the DAC entry of each of
// the 16 text colours (through the attribute palette and the pixel mask).
// Both: the DAC's 6-bit components, and widened to 8 bits as the screen
// puts them out. The part of the other mode is zero.
struct CapturedFrame {
    std::uint8_t mode = 0;
    std::array<std::uint8_t, video::kGraphicsBytes> pixels{};
    std::array<std::uint8_t, video::kTextScreenBytes> text{};
    std::array<std::uint8_t, 16> text_colors{};
    std::array<std::uint8_t, video::kDacBytes> dac{};      // 6-bit components
    std::array<std::uint8_t, video::kDacBytes> palette{};  // the same widened to 8 bits
    bool graphics() const { return mode == video::kGraphicsMode; }
    bool operator==(const CapturedFrame&) const = default;
};

class VideoView {
  public:
    explicit VideoView(const Machine& machine) : machine_(machine) {}

    std::uint8_t mode() const { return machine_.vga().mode(); }
    bool graphics() const { return mode() == video::kGraphicsMode; }

    // Text mode: cell (column, row) of display page 0.
    std::uint8_t Char(int column, int row) const { return Cell(column, row)[0]; }
    std::uint8_t Attr(int column, int row) const { return Cell(column, row)[1]; }
    // All 4000 bytes of the page, (character, attribute) pairs row after row.
    std::span<const std::uint8_t, video::kTextScreenBytes> text() const {
        return std::span<const std::uint8_t, video::kTextScreenBytes>(machine_.At(mem::kText),
                                                                      video::kTextScreenBytes);
    }
    std::span<const std::uint8_t, video::kTextRowBytes> text_row(int row) const {
        return std::span<const std::uint8_t, video::kTextRowBytes>(
            machine_.At(mem::kText) + row * video::kTextRowBytes, video::kTextRowBytes);
    }

    // The hardware cursor (CRTC): its cell index 80 * row + column, which
    // may lie past the screen; its first and last scan line; hidden by bit 5
    // of the start register.
    int cursor_cell() const { return machine_.vga().cursor_location(); }
    int cursor_start() const { return machine_.vga().cursor_start() & crtc::kCursorLineMask; }
    int cursor_end() const { return machine_.vga().cursor_end() & crtc::kCursorLineMask; }
    bool cursor_hidden() const {
        return (machine_.vga().cursor_start() & crtc::kCursorHidden) != 0;
    }
    // The last scan line of a character cell (15 for 16-line cells).
    int max_scan_line() const {
        return machine_.vga().crtc(crtc::kMaxScanLine) & crtc::kCursorLineMask;
    }
    // The raw cursor start and end registers, hide bit included.
    std::uint8_t cursor_start_register() const { return machine_.vga().cursor_start(); }
    std::uint8_t cursor_end_register() const { return machine_.vga().cursor_end(); }
    // The BIOS's cursor of page 0 (the BIOS data area), where DOS writes next.
    int bios_cursor_column() const { return *machine_.At(mem::kBdaCursorColumn); }
    int bios_cursor_row() const { return *machine_.At(mem::kBdaCursorRow); }

    // Mode 13h: the 64000 pixels of A000:0000, row after row.
    std::span<const std::uint8_t, video::kGraphicsBytes> pixels() const {
        return std::span<const std::uint8_t, video::kGraphicsBytes>(machine_.At(mem::kGraphics),
                                                                    video::kGraphicsBytes);
    }
    // The ROM 8x8 font (256 characters of 8 bytes), which the BIOS teletype
    // draws with in mode 13h.
    const std::uint8_t* font8() const { return machine_.At(mem::kFont8); }

    // Colours. The DAC's raw 6-bit table, and entry `index` as 8-bit RGB.
    const std::array<std::uint8_t, video::kDacBytes>& dac() const { return machine_.vga().dac(); }
    std::uint8_t pixel_mask() const { return machine_.vga().pixel_mask(); }
    Rgb DacRgb(std::uint8_t index) const {
        const std::uint8_t* c = &dac()[index * 3u];
        return {Expand6(c[0]), Expand6(c[1]), Expand6(c[2])};
    }
    // The colour a pixel value shows in mode 13h (through the pixel mask).
    Rgb PixelRgb(std::uint8_t pixel) const { return DacRgb(pixel & pixel_mask()); }
    // The DAC entry of text colour 0-15 (attribute palette, pixel mask), and
    // its colour.
    std::uint8_t TextColorEntry(int color) const {
        return machine_.vga().text_color_to_dac(color) & pixel_mask();
    }
    Rgb TextRgb(int color) const { return DacRgb(TextColorEntry(color)); }
    // The whole DAC as 8-bit RGB, for a palette PNG.
    std::array<std::uint8_t, video::kDacBytes> DacRgb8() const;

    // The screen as it is now.
    void Capture(CapturedFrame& frame) const;
    // Whether the screen now shows `frame` (cheaper than a capture and a
    // comparison: nothing is copied).
    bool Shows(const CapturedFrame& frame) const;

  private:
    const std::uint8_t* Cell(int column, int row) const {
        return machine_.At(mem::kText) + row * video::kTextRowBytes +
               column * video::kTextCellBytes;
    }

    const Machine& machine_;
};

}  // namespace vague::host
