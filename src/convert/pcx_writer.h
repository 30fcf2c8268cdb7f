#pragma once
// PcxWriter: the one kind of PCX the program loads. Version 5, run-length
// encoded, 8 bits in 1 plane, 320 x 200, BytesPerLine 320, 72 dpi, then the
// marker byte 0Ch and the 768-byte palette at the very end.
//
// Every palette component is a DAC level, 0 to 63 (the program loads each
// palette byte shifted right by 2); it is stored as (v << 2) | (v >> 4), the
// 8-bit value that other readers show for that level and that the program
// turns back into v exactly.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vague::convert {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;
constexpr std::size_t kPictureBytes = std::size_t(kPictureWidth) * kPictureHeight;

// 256 entries of red, green, blue, each a 6-bit DAC level.
using DacPalette = std::array<std::uint8_t, 768>;

// `pixels` holds kPictureBytes palette indices, top row first.
std::string EncodePcx(std::span<const std::uint8_t> pixels, const DacPalette& palette);

}  // namespace vague::convert
