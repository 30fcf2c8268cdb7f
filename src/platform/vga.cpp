#include "platform/vga.h"

#include <cassert>
#include <cstring>

#include "platform/machine.h"

namespace vague {

namespace {
// The EGA's 64 colours: each component from two bits (a primary and a
// secondary bit), 0, 21, 42 or 63.
void EgaColor(int index, std::uint8_t rgb[3]) {
    auto level = [&](int primary, int secondary) {
        return std::uint8_t(((index >> primary) & 1) * 42 + ((index >> secondary) & 1) * 21);
    };
    rgb[0] = level(2, 5);
    rgb[1] = level(1, 4);
    rgb[2] = level(0, 3);
}

// Text colour c of the 16-colour text modes selects EGA colour kEgaOfText[c]
// (brown is dark yellow with its green halved: EGA 20).
constexpr std::uint8_t kEgaOfText[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// The teletype's grid: 25 rows in both modes; in mode 13h 40 columns of
// 8x8 glyphs from the ROM font, so a text row is 8 pixel rows.
constexpr int kLastTextRow = video::kTextRows - 1;
constexpr int kGraphicsColumns = video::kGraphicsWidth / 8;
constexpr int kGlyphSize = 8;
constexpr int kGlyphRowBytes = video::kGraphicsWidth * kGlyphSize;
}  // namespace

void Vga::PowerOn() {
    pixel_mask_ = 0xFF;
    crtc_.fill(0);
    has_last_read_ = false;
    SetMode(video::kTextMode);
}

void Vga::LoadTextPalette() {
    // On a VGA in text mode the attribute controller maps colour c to DAC
    // entry kEgaOfText[c]; the BIOS loads the EGA colours into entries 0-63.
    for (int i = 0; i < 16; ++i)
        attribute_palette_[i] = kEgaOfText[i];
    dac_.fill(0);
    for (int i = 0; i < 64; ++i)
        EgaColor(i, &dac_[i * 3]);
}

void Vga::LoadDefault256Palette() {
    // The VGA BIOS's default palette of mode 13h: the 16 text colours, 16
    // greys, then 9 rings of 24 hues (3 intensities x 3 saturations), then 8
    // black entries.
    for (int i = 0; i < 16; ++i)
        attribute_palette_[i] = std::uint8_t(i);
    dac_.fill(0);
    for (int i = 0; i < 16; ++i)
        EgaColor(kEgaOfText[i], &dac_[i * 3]);
    static constexpr std::uint8_t kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                                28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) {
        dac_[(16 + i) * 3 + 0] = dac_[(16 + i) * 3 + 1] = dac_[(16 + i) * 3 + 2] = kGreys[i];
    }
    // Five levels from the ring's low to its high value; a hue walks the
    // colour wheel blue, magenta, red, yellow, green, cyan in 24 steps.
    static constexpr std::uint8_t kRamps[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    int entry = 32;
    for (const auto& ramp : kRamps) {
        for (int hue = 0; hue < 24; ++hue) {
            // Position of each component on the wheel: 0 low, 4 high.
            auto level = [&](int phase) {
                int p = ((hue - phase) % 24 + 24) % 24;  // 0..23
                int v;
                if (p <= 4) {
                    v = 4;
                } else if (p < 8) {
                    v = 8 - p;
                } else if (p <= 16) {
                    v = 0;
                } else if (p < 20) {
                    v = p - 16;
                } else {
                    v = 4;
                }
                return ramp[v];
            };
            // Blue is high for hues 20..4, red for 4..12, green for 12..20.
            dac_[entry * 3 + 0] = level(8);
            dac_[entry * 3 + 1] = level(16);
            dac_[entry * 3 + 2] = level(0);
            ++entry;
        }
    }
}

void Vga::SetMode(std::uint8_t mode) {
    if (mode != video::kGraphicsMode)
        mode = video::kTextMode;
    mode_ = mode;
    Machine& m = machine_;
    m.Byte(mem::kBdaVideoMode) = mode;
    m.Byte(mem::kBdaCursorColumn) = 0;
    m.Byte(mem::kBdaCursorRow) = 0;
    m.Byte(mem::kBdaActivePage) = 0;
    m.SetWord(mem::kBdaCrtcPort, port::kCrtcIndex);
    m.Byte(mem::kBdaRows) = video::kTextRows - 1;
    crtc_[crtc::kCursorLocationHigh] = 0;
    crtc_[crtc::kCursorLocationLow] = 0;
    dac_write_step_ = dac_read_step_ = 0;
    if (mode == video::kTextMode) {
        // 80x25 text: every cell a blank in light grey on black.
        std::uint8_t* text = m.text_memory();
        for (std::uint32_t i = 0; i < mem::kTextSize; i += video::kTextCellBytes) {
            text[i] = video::kBlankChar;
            text[i + 1] = video::kBlankAttr;
        }
        m.SetWord(mem::kBdaColumns, video::kTextColumns);
        m.SetWord(mem::kBdaPageSize, 4096);
        m.SetWord(mem::kBdaCharHeight, 16);
        // The BIOS records the CGA-style shape 0607h; the CRTC gets the
        // lines of a 16-line character cell.
        m.SetWord(mem::kBdaCursorShape, 0x0607);
        crtc_[crtc::kCursorStart] = 0x0D;
        crtc_[crtc::kCursorEnd] = 0x0E;
        crtc_[crtc::kMaxScanLine] = 0x0F;  // 16-line cells
        LoadTextPalette();
    } else {
        std::memset(m.graphics_memory(), 0, mem::kGraphicsSize);
        m.SetWord(mem::kBdaColumns, kGraphicsColumns);
        m.SetWord(mem::kBdaPageSize, 0);
        m.SetWord(mem::kBdaCharHeight, 8);
        crtc_[crtc::kCursorStart] = crtc::kCursorHidden;  // no cursor in graphics modes
        crtc_[crtc::kCursorEnd] = 0x00;
        // Each pixel row is scanned twice (maximum scan line 1); bit 6 is
        // bit 9 of the line compare.
        crtc_[crtc::kMaxScanLine] = 0x41;
        LoadDefault256Palette();
    }
}

std::uint8_t Vga::ReadInputStatus() {
    MachineHost& host = machine_.host();
    std::uint64_t now = host.NowDots();
    bool bit = timing::InRetrace(now);
    // A program polls this bit in a loop until it changes. When the bit has
    // not changed since the previous read, such a loop would spin until it
    // does: let that time pass at once instead. A read after the bit has
    // changed (or the first read of all) gives the bit as it is, so a single
    // late read is exact too.
    if (has_last_read_ && bit == last_retrace_bit_ &&
        timing::NextRetraceChange(last_read_dots_) > now) {
        // The read answers at the change it waited for, even when a host on
        // the real clock woke up (or got the processor back) after the
        // 63.6 us retrace was already over: the program sees every edge.
        std::uint64_t change = timing::NextRetraceChange(now);
        host.WaitUntil(change);
        assert(host.NowDots() >= change);
        now = change;
        bit = timing::InRetrace(change);
        assert(bit != last_retrace_bit_);
    }
    has_last_read_ = true;
    last_retrace_bit_ = bit;
    last_read_dots_ = now;
    // Bit 0 (display disabled) is set during the retrace as well.
    return bit ? port::kVerticalRetrace | port::kDisplayDisabled : 0x00;
}

std::uint8_t Vga::In(std::uint16_t port) {
    switch (port) {
        case port::kDacPixelMask:
            return pixel_mask_;
        case port::kDacReadIndex:
            return dac_read_step_ == 0 ? 0x00 : 0x03;  // DAC state
        case port::kDacWriteIndex:
            return dac_write_index_;
        case port::kDacData: {
            std::uint8_t v = dac_[dac_read_index_ * 3 + dac_read_step_];
            if (++dac_read_step_ == 3) {
                dac_read_step_ = 0;
                ++dac_read_index_;
            }
            return v;
        }
        case port::kCrtcIndex:
            return crtc_index_;
        case port::kCrtcData:
            return crtc(crtc_index_);
        case port::kInputStatus:
            return ReadInputStatus();
        default:
            return 0xFF;
    }
}

void Vga::Out(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case port::kDacPixelMask:
            pixel_mask_ = value;
            break;
        case port::kDacReadIndex:
            dac_read_index_ = value;
            dac_read_step_ = 0;
            break;
        case port::kDacWriteIndex:
            dac_write_index_ = value;
            dac_write_step_ = 0;
            break;
        case port::kDacData:
            dac_[dac_write_index_ * 3 + dac_write_step_] = value & 0x3F;
            if (++dac_write_step_ == 3) {
                dac_write_step_ = 0;
                ++dac_write_index_;
            }
            break;
        case port::kCrtcIndex:
            crtc_index_ = value;
            break;
        case port::kCrtcData:
            if (crtc_index_ < crtc_.size())
                crtc_[crtc_index_] = value;
            break;
        default:
            break;
    }
}

void Vga::OutWord(std::uint16_t port, std::uint16_t value) {
    Out(port, std::uint8_t(value));
    Out(std::uint16_t(port + 1), std::uint8_t(value >> 8));
}

void Vga::ScrollTextUp(std::uint8_t fill_attr) {
    std::uint8_t* text = machine_.text_memory();
    std::uint8_t* last_row = text + kLastTextRow * video::kTextRowBytes;
    std::memmove(text, text + video::kTextRowBytes, last_row - text);
    for (int i = 0; i < video::kTextColumns; ++i) {
        last_row[video::kTextCellBytes * i] = video::kBlankChar;
        last_row[video::kTextCellBytes * i + 1] = fill_attr;
    }
}

void Vga::Teletype(std::uint8_t ch, std::uint8_t color) {
    Machine& m = machine_;
    const bool graphics = mode_ == video::kGraphicsMode;
    const int columns = graphics ? kGraphicsColumns : video::kTextColumns;
    int column = m.Byte(mem::kBdaCursorColumn);
    int row = m.Byte(mem::kBdaCursorRow);
    if (column >= columns)
        column = columns - 1;
    if (row > kLastTextRow)
        row = kLastTextRow;
    auto scroll = [&] {
        if (graphics) {
            std::uint8_t* g = m.graphics_memory();
            std::memmove(g, g + kGlyphRowBytes, kGlyphRowBytes * kLastTextRow);
            std::memset(g + kGlyphRowBytes * kLastTextRow, 0, kGlyphRowBytes);
        } else {
            // The BIOS fills the new row with the attribute of the cell at
            // the cursor, which stands on the bottom row (at column 0 after
            // a wrap).
            ScrollTextUp(m.text_memory()[kLastTextRow * video::kTextRowBytes +
                                         column * video::kTextCellBytes + 1]);
        }
    };
    switch (ch) {
        case 0x07:  // bell: no sound here
            break;
        case 0x08:
            if (column > 0)
                --column;
            break;
        case 0x0D:
            column = 0;
            break;
        case 0x0A:
            if (++row > kLastTextRow) {
                scroll();
                row = kLastTextRow;
            }
            break;
        default:
            if (graphics) {
                const std::uint8_t* glyph = m.At(mem::kFont8 + ch * unsigned(kGlyphSize));
                std::uint8_t* g = m.graphics_memory() + row * kGlyphRowBytes + column * kGlyphSize;
                for (int y = 0; y < kGlyphSize; ++y) {
                    for (int x = 0; x < kGlyphSize; ++x) {
                        g[y * video::kGraphicsWidth + x] = (glyph[y] & (0x80 >> x)) ? color : 0;
                    }
                }
            } else {
                m.text_memory()[row * video::kTextRowBytes + column * video::kTextCellBytes] = ch;
            }
            if (++column >= columns) {
                column = 0;
                if (++row > kLastTextRow) {
                    scroll();
                    row = kLastTextRow;
                }
            }
            break;
    }
    m.Byte(mem::kBdaCursorColumn) = std::uint8_t(column);
    m.Byte(mem::kBdaCursorRow) = std::uint8_t(row);
    if (!graphics) {
        std::uint16_t cell = std::uint16_t(row * video::kTextColumns + column);
        crtc_[crtc::kCursorLocationHigh] = std::uint8_t(cell >> 8);
        crtc_[crtc::kCursorLocationLow] = std::uint8_t(cell);
    }
}

}  // namespace vague
