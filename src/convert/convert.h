#pragma once
// Convert: any common picture into the one PCX the program loads (see
// pcx_writer.h). Decoding and resampling are libvips's (PNG, JPEG, GIF,
// WebP, TIFF, raw PNM), BMP is stb_image's (run-length BMPs expanded by
// bmp_layout.h first), plain PNM, PAM and PCX of any depth are our
// readers'; the quantisation is libimagequant's.
//
// The photo is turned the right way up (EXIF orientation), flattened on
// black where it has alpha, placed by the fit (fit.h) and resampled with
// Lanczos-3 in linear light, where a filter does not darken edges. A JPEG
// or WebP photo much larger than the picture is decoded at a half, quarter
// or eighth of its size first, leaving the Lanczos step a factor of two at
// least. Its 256 colours are chosen among the DAC's 64 levels a component,
// since the program drops the low 2 bits of every palette byte, with
// error-diffusion dithering unless it is turned off. A picture of at most
// 256 colours and 4 million pixels (pixel art, a palette PNG or GIF) keeps
// its colours (dac_colours.h).
//
// Hostile input: the dimensions are read first and a picture of more than
// `max_pixels` is refused before it is decoded; a damaged or cut-short file
// is an error, never part of a picture.

#include <cstdint>
#include <span>
#include <string>

#include "convert/fit.h"

namespace vague::convert {

enum class DitherMode { kDiffusion, kNone };

// 100 million pixels: more than any camera's photo, and a decoded picture
// of that size still fits in memory.
constexpr std::uint64_t kDefaultMaxPixels = 100'000'000;

struct ConvertSettings {
    FitMode fit = FitMode::kCover;
    DitherMode dither = DitherMode::kDiffusion;
    std::uint64_t max_pixels = kDefaultMaxPixels;
    // Worker threads of the resampler; 0: as many as the machine has.
    int threads = 0;
};

enum class ConvertStatus {
    kOk,
    kUnknownFormat,  // no format the converter reads
    kBadPicture,     // damaged, cut short, or of a kind the decoder refuses
    kTooLarge,       // more than max_pixels
    kUnavailable,    // this build has no converter
};

struct ConvertResult {
    ConvertStatus status = ConvertStatus::kOk;
    std::string error;  // a sentence for "vague: NAME: ..."
    std::string pcx;    // the file, when status is kOk
    // The picture's size as it shows (upright), when status is kOk.
    int source_width = 0;
    int source_height = 0;
};

// False when this build was made without the converter's libraries.
bool ConverterAvailable();

ConvertResult ConvertPicture(std::span<const std::uint8_t> file, const ConvertSettings& settings);

}  // namespace vague::convert
