#pragma once
// PixelConverter: the converter on pixels that are already decoded, without
// libvips or libimagequant; the page's converter, which the browser's
// decoders feed. The same steps as the native one (convert.h): flattened on
// black, the fit, flat art's own colours, and for a photo Lanczos-3 in
// linear light and 256 colours among the DAC's levels (dac_palette.h).
//
// The rows come in order, a few at a time, so that a large photo is never
// held whole (only one of at most kFlatArtPixels pixels, which may be flat
// art).

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "convert/convert.h"
#include "convert/dac_colours.h"
#include "convert/fit.h"
#include "convert/resample.h"

namespace vague::convert {

class PixelConverter {
  public:
    // Refuses (status() not kOk) a picture without pixels or of more than
    // the settings' max_pixels.
    PixelConverter(int width, int height, const ConvertSettings& settings);

    ConvertStatus status() const { return status_; }
    const std::string& error() const { return error_; }
    const FitPlan& plan() const { return plan_; }

    // The next `rows` rows: `stride` bytes a pixel, R, G, B and with 4 an
    // alpha (not premultiplied).
    void AddRows(const std::uint8_t* pixels, int rows, int stride);
    int rows_seen() const { return rows_; }

    // After every row: the PCX (or why not).
    ConvertResult Finish();

  private:
    int width_, height_;
    ConvertSettings settings_;
    ConvertStatus status_ = ConvertStatus::kOk;
    std::string error_;
    FitPlan plan_;
    PixelCrop crop_{};
    std::unique_ptr<LinearResampler> resampler_;
    int rows_ = 0;
    // The picture's pixels while it may still be flat art.
    bool may_be_flat_ = false;
    std::vector<std::uint8_t> flat_;
    std::unordered_set<std::uint32_t> colours_;
    std::vector<std::uint8_t> row_;
};

}  // namespace vague::convert
