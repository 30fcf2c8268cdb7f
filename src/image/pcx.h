#pragma once
// Pcx: reads ZSoft PCX pictures of version 5, run-length encoded, 8 bits per
// pixel (NPlanes x BitsPerPixel = 8), with the 256-colour palette in the last
// 768 bytes of the file.
//
// ReadPcxSize probes the header: width and height, or 0 x 0 when the header
// is not of that kind. LoadPcx checks the header (a fatal report naming the
// first test that fails), decodes every line into Dest (BytesPerLine bytes a
// line, or the width rounded up to even when BytesPerLine is smaller than the
// width; the bytes past the width are dropped), then scales the
// palette to the DAC's 6 bits and loads it. A header whose image does not fit
// Dest, or whose line does not fit PcxBuffer, is refused with the size
// message, whatever the probe said before: the file may have changed since.
// A file that cannot be opened is the report of CheckFileError; one shorter
// than its header, or than the header and a palette, is run-time error 100.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/pstring.h"

namespace vague::pcx {

// The 128-byte file header, little-endian as stored at offset 0.
struct PcxHeader {
    std::uint8_t Manufacturer;  // 10
    std::uint8_t Version;       // 5: PC Paintbrush 3.0 and later
    std::uint8_t Encoding;      // 1: run-length
    std::uint8_t BitsPerPixel;  // per plane; replaced by NPlanes x BitsPerPixel once read
    std::uint16_t Xmin, Ymin, Xmax, Ymax;
    std::uint16_t HDpi, VDpi;
    std::uint8_t Colormap[48];
    std::uint8_t Reserved;
    std::uint8_t NPlanes;
    std::uint16_t BytesPerLine;
    std::uint16_t PaletteInfo;
    std::uint16_t HscreenSize, VscreenSize;
    std::uint8_t Filler[54];
};

constexpr std::size_t kPcxBufferSize = 29184;

struct State {
    pcx::PcxHeader PcxHeader{};
    std::uint8_t PcxBuffer[kPcxBufferSize]{};  // one decoded line, then the palette
};
extern State state;

void Reset();
void Init();

void ReadPcxSize(PString Name, std::uint16_t& Width, std::uint16_t& Height, std::uint8_t& Bits);
// Dest: the caller's buffer and its size; it must hold width x height bytes.
void LoadPcx(std::span<std::uint8_t> Dest, PString Name);

// The run-length decoding loop of LoadPcx on its own: `rows` lines of
// `line_len` decoded bytes, of which the first `width` go to `dest`, read
// through the buffered reader, which must be open. The caller guarantees
// width <= line_len <= kPcxBufferSize and that dest holds width x rows bytes.
// LoadPcx uses it once its checks have passed; the benchmark calls it alone.
void DecodeLines(std::uint8_t* dest, std::uint32_t width, std::uint32_t line_len,
                 std::uint32_t rows);

}  // namespace vague::pcx
