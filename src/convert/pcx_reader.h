#pragma once
// PcxReader: reads ZSoft PCX pictures of any size and depth into RGB, for
// the converter: 1 bit in 1 to 4 planes (monochrome and EGA's 16 colours),
// 2 and 4 bits in 1 plane (CGA, 16 colours), 8 bits in 1 plane (256
// colours, palette at the end, else grey) and 8 bits in 3 or 4 planes (true
// colour; a fourth plane is alpha and dropped). This is not the program's
// own reader, which takes one layout only and reports everything else as
// the old program did.
//
// The size is checked against `max_pixels` before anything is allocated;
// data that ends before the last line is an error, not a picture with a
// black bottom.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vague::convert {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width x height x 3, top row first
};

// The dimensions of a PCX header: false with `error` set when it is none.
bool ReadPcxHeaderSize(std::span<const std::uint8_t> file, int& width, int& height,
                       std::string& error);
bool ReadAnyPcx(std::span<const std::uint8_t> file, std::uint64_t max_pixels, RgbPicture& picture,
                std::string& error);

}  // namespace vague::convert
