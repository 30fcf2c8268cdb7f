#pragma once
// The VGA of the virtual PC and its video BIOS (INT 10h, all but VESA).
//
// Registers: the DAC (3C6h pixel mask, 3C7h read index, 3C8h write index,
// 3C9h data; 6-bit components, the index moves on after every third byte),
// the CRTC at 3D4h/3D5h (cursor start 0Ah, end 0Bh, location 0Eh/0Fh) and the
// input status register 3DAh, whose bit 3 is the vertical retrace of a
// 70.086 Hz refresh (machine.h, timing). A read of 3DAh that would give the
// same bit 3 as the previous read, with no change in between, first lets time
// pass until the bit changes, so a polling loop sleeps instead of spinning
// and still sees every edge.
//
// BIOS services: mode set 03h and 13h with what a VGA BIOS does, the font
// information call (AX=1130h) and the teletype output (AH=0Eh) that DOS uses
// for standard output.

#include <array>
#include <cstdint>

#include "platform/hardware.h"

namespace vague {

class Machine;

class Vga {
  public:
    explicit Vga(Machine& machine) : machine_(machine) {}

    // State at power-on: text mode 3, as DOS leaves it.
    void PowerOn();

    // Port access. 16-bit writes to 3D4h write the index (low byte) and then
    // the data (high byte), as the program's CRTC writes do.
    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    void OutWord(std::uint16_t port, std::uint16_t value);

    // INT 10h AH=00h. Modes other than 03h and 13h are taken as 03h.
    void SetMode(std::uint8_t mode);
    // INT 10h AH=0Eh: writes one character at the BIOS cursor of page 0 and
    // moves it on (CR, LF, BS and BEL as the BIOS treats them), scrolling at
    // the bottom; in mode 13h the character is drawn from the 8x8 font in
    // `color`.
    void Teletype(std::uint8_t ch, std::uint8_t color);

    std::uint8_t mode() const { return mode_; }
    const std::array<std::uint8_t, video::kDacBytes>& dac() const { return dac_; }
    std::array<std::uint8_t, video::kDacBytes>& dac() { return dac_; }
    std::uint8_t pixel_mask() const { return pixel_mask_; }
    std::uint8_t crtc(std::uint8_t index) const { return index < crtc_.size() ? crtc_[index] : 0; }
    // The CRTC cursor: cell index 80 * row + column, start and end scan lines
    // (bit 5 of the start register hides the cursor).
    std::uint16_t cursor_location() const {
        return std::uint16_t(crtc_[crtc::kCursorLocationHigh] << 8 |
                             crtc_[crtc::kCursorLocationLow]);
    }
    std::uint8_t cursor_start() const { return crtc_[crtc::kCursorStart]; }
    std::uint8_t cursor_end() const { return crtc_[crtc::kCursorEnd]; }
    // The attribute controller's palette: text colour 0-15 to DAC entry.
    std::uint8_t text_color_to_dac(int color) const { return attribute_palette_[color & 15]; }

  private:
    std::uint8_t ReadInputStatus();
    void LoadTextPalette();
    void LoadDefault256Palette();
    void ScrollTextUp(std::uint8_t fill_attr);

    Machine& machine_;
    std::uint8_t mode_ = video::kTextMode;
    std::array<std::uint8_t, video::kDacBytes> dac_{};
    std::uint8_t pixel_mask_ = 0xFF;
    std::uint8_t dac_write_index_ = 0;
    std::uint8_t dac_write_step_ = 0;
    std::uint8_t dac_read_index_ = 0;
    std::uint8_t dac_read_step_ = 0;
    std::array<std::uint8_t, 0x19> crtc_{};
    std::uint8_t crtc_index_ = 0;
    std::array<std::uint8_t, 16> attribute_palette_{};
    bool has_last_read_ = false;
    bool last_retrace_bit_ = false;
    std::uint64_t last_read_dots_ = 0;
};

}  // namespace vague
