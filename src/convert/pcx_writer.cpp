#include "convert/pcx_writer.h"

#include <stdexcept>

namespace vague::convert {

namespace {

void PutWord(std::string& out, std::size_t offset, std::uint16_t v) {
    out[offset] = char(v & 0xFF);
    out[offset + 1] = char(v >> 8);
}

// One line the usual way: runs of up to 63 equal bytes, and any byte of
// C0h and up (which would read as a run code) as a run of one. Runs never
// cross the line's end, as readers decode line by line.
void EncodeLine(std::string& out, const std::uint8_t* line, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        std::size_t n = 1;
        while (i + n < count && n < 63 && line[i + n] == line[i])
            ++n;
        if (n > 1 || line[i] >= 0xC0)
            out.push_back(char(0xC0 | n));
        out.push_back(char(line[i]));
        i += n;
    }
}

}  // namespace

std::string EncodePcx(std::span<const std::uint8_t> pixels, const DacPalette& palette) {
    if (pixels.size() != kPictureBytes)
        throw std::invalid_argument("EncodePcx: the picture is not 320 x 200");
    std::string out(128, '\0');
    out[0] = 10;  // ZSoft
    out[1] = 5;   // version 5: PC Paintbrush 3.0 and later, with a 256-colour palette
    out[2] = 1;   // run-length encoding
    out[3] = 8;   // bits per pixel in a plane
    PutWord(out, 8, kPictureWidth - 1);
    PutWord(out, 10, kPictureHeight - 1);
    PutWord(out, 12, 72);
    PutWord(out, 14, 72);
    out[65] = 1;  // planes
    PutWord(out, 66, kPictureWidth);
    PutWord(out, 68, 1);  // colour palette
    for (int y = 0; y < kPictureHeight; ++y)
        EncodeLine(out, pixels.data() + std::size_t(y) * kPictureWidth, kPictureWidth);
    out.push_back(0x0C);
    for (std::uint8_t level : palette) {
        std::uint8_t v = level & 0x3F;
        out.push_back(char((v << 2) | (v >> 4)));
    }
    return out;
}

}  // namespace vague::convert
