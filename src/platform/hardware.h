#pragma once
// Facts of the PC's hardware and BIOS that both sides of the door share: the
// program reaches them through pc.h, the virtual PC models them (vga.h,
// machine.h). Video modes and their memory layout, the VGA's I/O ports and
// CRTC registers, and the BIOS data area fields, as segment and offset.

#include <cstdint>

namespace vague {

// What the two video modes of the program look like to the hardware.
namespace video {
constexpr std::uint8_t kTextMode = 0x03;      // 80x25 colour text
constexpr std::uint8_t kGraphicsMode = 0x13;  // 320x200, 256 colours, one byte a pixel
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kTextCellBytes = 2;                             // character, then attribute
constexpr int kTextRowBytes = kTextColumns * kTextCellBytes;  // 160
constexpr int kTextScreenBytes = kTextRows * kTextRowBytes;   // 4000
constexpr int kGraphicsWidth = 320;
constexpr int kGraphicsHeight = 200;
constexpr int kGraphicsBytes = kGraphicsWidth * kGraphicsHeight;  // 64000
constexpr int kDacEntries = 256;
constexpr int kDacBytes = 3 * kDacEntries;  // red, green, blue; 6 bits each
// Where the video memory of each mode begins in real-mode memory.
constexpr std::uint16_t kGraphicsSegment = 0xA000;
constexpr std::uint16_t kTextSegment = 0xB800;
// A blank text cell: a space in light grey on black, as a mode set leaves it.
constexpr std::uint8_t kBlankChar = 0x20;
constexpr std::uint8_t kBlankAttr = 0x07;
}  // namespace video

// The VGA's I/O ports that the program and the BIOS use.
namespace port {
constexpr std::uint16_t kDacPixelMask = 0x3C6;
constexpr std::uint16_t kDacReadIndex = 0x3C7;  // write: read index; read: DAC state
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint16_t kCrtcIndex = 0x3D4;  // a 16-bit write: index low, data high
constexpr std::uint16_t kCrtcData = 0x3D5;
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint8_t kVerticalRetrace = 0x08;  // bit 3 of kInputStatus
constexpr std::uint8_t kDisplayDisabled = 0x01;  // bit 0 of kInputStatus
}  // namespace port

// CRTC registers (index at 3D4h, data at 3D5h) that the program and the
// BIOS use, and the cursor start register's hide bit.
namespace crtc {
constexpr std::uint8_t kMaxScanLine = 0x09;
constexpr std::uint8_t kCursorStart = 0x0A;
constexpr std::uint8_t kCursorEnd = 0x0B;
constexpr std::uint8_t kCursorLocationHigh = 0x0E;
constexpr std::uint8_t kCursorLocationLow = 0x0F;
constexpr std::uint8_t kCursorHidden = 0x20;  // bit 5 of kCursorStart
constexpr std::uint8_t kCursorLineMask = 0x1F;
}  // namespace crtc

// The BIOS data area at 0040:0000: offsets of the fields the video BIOS
// keeps.
namespace bda {
constexpr std::uint16_t kSegment = 0x0040;
constexpr std::uint16_t kVideoMode = 0x49;     // current BIOS video mode
constexpr std::uint16_t kColumns = 0x4A;       // word: text columns
constexpr std::uint16_t kPageSize = 0x4C;      // word: bytes of one text page
constexpr std::uint16_t kCursorColumn = 0x50;  // page 0 cursor column
constexpr std::uint16_t kCursorRow = 0x51;     // page 0 cursor row
constexpr std::uint16_t kCursorShape = 0x60;   // word: end line, then start line
constexpr std::uint16_t kActivePage = 0x62;
constexpr std::uint16_t kCrtcPort = 0x63;    // word: 3D4h for a colour adapter
constexpr std::uint16_t kRows = 0x84;        // text rows minus one
constexpr std::uint16_t kCharHeight = 0x85;  // word: scan lines of a character
}  // namespace bda

// BIOS services (function number in AH) that the program calls.
namespace bios {
// INT 10h, video.
constexpr std::uint8_t kSetMode = 0x00;   // AL: the mode
constexpr std::uint8_t kTeletype = 0x0E;  // AL: the character, BL: colour in graphics modes
constexpr std::uint8_t kFont = 0x11;      // AL=30h: font information, BH: which font
constexpr std::uint8_t kFontInfo = 0x30;
constexpr std::uint8_t kRomFont8x8 = 0x03;  // BH of the font information call
constexpr std::uint8_t kVbe = 0x4F;         // AL: the VESA function
// INT 16h, keyboard (10h and 11h: the same for the enhanced keyboard).
constexpr std::uint8_t kReadKey = 0x00;
constexpr std::uint8_t kPeekKey = 0x01;
constexpr std::uint8_t kReadExtendedKey = 0x10;
constexpr std::uint8_t kPeekExtendedKey = 0x11;
// VESA BIOS functions (AL of INT 10h AH=4Fh); a supported call returns 4Fh
// in AL and the status in AH (0: success).
constexpr std::uint8_t kVbeControllerInfo = 0x00;
constexpr std::uint8_t kVbeModeInfo = 0x01;
constexpr std::uint8_t kVbeCurrentMode = 0x03;
constexpr std::uint8_t kVbeWindowControl = 0x05;
constexpr std::uint8_t kVbeSupported = 0x4F;
// AX of a call: function number in AH, argument in AL.
constexpr std::uint16_t Ax(std::uint8_t ah, std::uint8_t al = 0) {
    return std::uint16_t(ah << 8 | al);
}
}  // namespace bios

}  // namespace vague
