// Fuzz target: any bytes as a picture for the converter, through the
// format's decoder (libvips, stb_image or our PCX reader), the fit, the
// resampler and the quantiser, to the written PCX.
//
// A refusal (unknown format, damaged, too large) is the converter's answer,
// not a finding; what counts is a crash, a sanitizer report, a hang or an
// answer that breaks the contract: a result is a PCX of the program's kind
// or nothing. The pixel limit is lower than the program's so that each input
// stays quick; the fit and the dithering follow from the input's length.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "convert/convert.h"
#include "convert/pcx_writer.h"

using namespace vague::convert;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ConvertSettings settings;
    settings.max_pixels = 1 << 18;
    settings.threads = 1;
    settings.fit = FitMode(size % 3);
    settings.dither = (size / 3) % 2 ? DitherMode::kNone : DitherMode::kDiffusion;
    ConvertResult result = ConvertPicture(std::span(data, size), settings);
    if (result.status == ConvertStatus::kOk) {
        // 128 header bytes, at least 2 a run of 63 pixels, the marker and the palette.
        if (result.pcx.size() < 128 + 2 * kPictureBytes / 63 + 769 || result.pcx[0] != 10 ||
            result.pcx[result.pcx.size() - 769] != 0x0C)
            std::abort();
    } else if (!result.pcx.empty() || result.error.empty()) {
        std::abort();
    }
    return 0;
}
