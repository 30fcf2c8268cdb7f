#pragma once
// BmpLayout: what the converter needs to know of a Windows or OS/2 BMP
// before its decoder (stb_image) sees it: the size, with the sign of a
// top-down picture's negative height taken off; whether the file is long
// enough for its uncompressed rows (stb_image would read a short file as if
// the rest were zeros); and the run-length pictures (RLE8, RLE4, which
// ImageMagick and Windows' Paint write for palette pictures) expanded into
// the uncompressed BMP of the same picture, which stb_image reads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vague::convert {

struct BmpLayout {
    std::uint64_t width = 0, height = 0;
    bool top_down = false;
    int bits = 0;
    std::uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields ...
    std::uint64_t data_offset = 0;
};

constexpr std::uint32_t kBmpRle8 = 1, kBmpRle4 = 2;

// False with `error` set when the headers are cut short or hold no pixels.
bool ReadBmpLayout(std::span<const std::uint8_t> file, BmpLayout& layout, std::string& error);

// True when the rows of an uncompressed picture end beyond the file.
bool BmpCutShort(std::span<const std::uint8_t> file, const BmpLayout& layout);

// The RLE8 or RLE4 picture as an uncompressed BMP of the same palette and
// pixels (those the runs skip are colour 0). False with `error` set when the
// runs end before the picture does or leave it. The caller checks the pixel
// limit before.
bool ExpandBmpRle(std::span<const std::uint8_t> file, const BmpLayout& layout,
                  std::vector<std::uint8_t>& expanded, std::string& error);

}  // namespace vague::convert
