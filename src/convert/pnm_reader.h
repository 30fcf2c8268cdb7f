#pragma once
// PnmReader: the netpbm family's headers, for the converter, without a
// picture library. It reads the header of P1 to P7 (plain and raw PBM, PGM
// and PPM, and PAM), tells whether the data after it can hold every
// sample the header promises, and reads PAM pictures whole (depth 1 to 4:
// grey, grey and alpha, RGB, RGB and alpha; any maxval up to 65535).
//
// The data check is what bounds the work of a plain (text) picture by the
// file: every sample of a plain picture takes at least one character, so a
// 25-byte "P1 10000 10000" is cut short at once instead of being decoded
// into 100 million black pixels. The plain reader refuses anything in the
// data that is neither a sample, a blank nor a comment.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vague::convert {

struct PnmHeader {
    char type = 0;  // '1' to '7', the digit after "P"
    std::uint64_t width = 0, height = 0;
    int depth = 0;             // samples a pixel: 1 (grey, bits) or 3 (colour); PAM's DEPTH
    std::uint32_t maxval = 0;  // 1 for bitmaps
    std::size_t data_offset = 0;
};

// False with `error` set when the header is not a complete, valid one.
bool ReadPnmHeader(std::span<const std::uint8_t> file, PnmHeader& header, std::string& error);

// False with `error` set ("cut short", or what is wrong with the data) when
// the data after the header cannot be the picture the header declares.
bool PnmDataComplete(std::span<const std::uint8_t> file, const PnmHeader& header,
                     std::string& error);

// A plain (P1 to P3) or PAM picture as 8-bit RGB or RGBA (grey repeated in
// the three components, samples scaled from maxval to 255; a plain bitmap's
// 1 is black); the data is checked first, and every sample of a plain
// picture must be there. The caller checks the pixel limit on the header
// before. (libvips reads the raw P4 to P6; it has no reader of PAM and
// takes a plain bitmap's bits without blanks between them for numbers.)
struct PamPicture {
    int width = 0, height = 0;
    int bands = 0;  // 3 or 4
    std::vector<std::uint8_t> samples;
};
bool ReadPnmPicture(std::span<const std::uint8_t> file, const PnmHeader& header,
                    PamPicture& picture, std::string& error);

}  // namespace vague::convert
