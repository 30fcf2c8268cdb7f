/*
 * Turns decoded RGB or RGBA rows into a finished PCX. Each row is flattened on black into a buffer
 * that feeds the resampler and, while the picture has at most 256 colours, a full copy as well.
 * After the last row one of the two is used: the copy is sampled nearest with its own colours, or
 * the resampled picture gets a chosen palette. Both ways meet in the same placing and encoding
 * steps. A refusal at construction is kept as the status, which turns the later calls into no-ops
 * that report it.
 */
#include "convert/pixel_converter.h"

#include <string>

#include "convert/dac_colours.h"
#include "convert/dac_palette.h"
#include "convert/pcx_writer.h"

namespace vague::convert {

namespace {

// The colours of pictures up to this size are counted, as the native
// converter does; larger ones are photos, never flat art.
constexpr std::uint64_t kFlatArtPixels = 4'000'000;

}  // namespace

PixelConverter::PixelConverter(int width, int height, const ConvertSettings& settings)
    : width_(width), height_(height), settings_(settings) {
    // Both refusals return before resampler_ exists, so the other methods must test status_ before
    // they use it.
    if (width <= 0 || height <= 0) {
        status_ = ConvertStatus::kBadPicture;
        error_ = "the picture has no pixels";
        return;
    }
    // Widened before multiplying: 100000 x 100000 would overflow an int.
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    if (pixels > settings.max_pixels) {
        status_ = ConvertStatus::kTooLarge;
        error_ = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels, more than the " + std::to_string(settings.max_pixels) +
                 " pixels that are converted";
        return;
    }
    plan_ = PlanFit(width, height, settings.fit);
    crop_ = WholePixels(plan_, width, height);
    resampler_ = std::make_unique<LinearResampler>(crop_.left, crop_.top, crop_.width, crop_.height,
                                                   plan_.width, plan_.height);
    may_be_flat_ = pixels <= kFlatArtPixels;
    row_.resize(std::size_t(width) * 3);
}

void PixelConverter::AddRows(const std::uint8_t* pixels, int rows, int stride) {
    if (status_ != ConvertStatus::kOk)
        return;
    for (int r = 0; r < rows && rows_ < height_; ++r, ++rows_) {
        // `stride` counts bytes a pixel, so rows must be packed with no padding between them.
        const std::uint8_t* in = pixels + std::size_t(r) * width_ * stride;
        // Flattened on black, as an opaque picture shows it.
        for (int x = 0; x < width_; ++x, in += stride) {
            // The 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100. At alpha 255 a
            // component comes out unchanged.
            unsigned alpha = stride == 4 ? in[3] : 255;
            for (int c = 0; c < 3; ++c)
                row_[3 * x + c] = std::uint8_t((in[c] * alpha + 127) / 255);
        }
        resampler_->AddRow(row_.data(), 3);
        if (!may_be_flat_)
            continue;
        // Stops at the 257th colour. The flag is not raised again, so later rows skip the
        // counting.
        for (int x = 0; x < width_ && may_be_flat_; ++x) {
            const std::uint8_t* p = &row_[3 * x];
            colours_.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
            may_be_flat_ = colours_.size() <= 256;
        }
        if (may_be_flat_) {
            flat_.insert(flat_.end(), row_.begin(), row_.end());
        } else {
            // Swapping with an empty vector gives the memory back, which clear() would not do.
            std::vector<std::uint8_t>().swap(flat_);
            colours_.clear();
        }
    }
}

ConvertResult PixelConverter::Finish() {
    ConvertResult result;
    if (status_ != ConvertStatus::kOk) {
        result.status = status_;
        result.error = error_;
        return result;
    }
    if (rows_ < height_) {
        result.status = ConvertStatus::kBadPicture;
        result.error = "the picture ends after " + std::to_string(rows_) + " of its " +
                       std::to_string(height_) + " rows";
        return result;
    }
    DacPalette palette{};
    std::vector<std::uint8_t> content;
    std::vector<std::uint32_t> colours;
    // An empty list sends even a picture of few colours down the resampled path, which is why the
    // resampler is fed every row.
    if (may_be_flat_)
        colours = FewColours(flat_);
    if (!colours.empty()) {
        SampleNearest(flat_, width_, crop_, plan_, colours, palette, content);
    } else {
        std::vector<std::uint8_t> resized = resampler_->Finish();
        int used = ChooseDacPalette(resized, plan_.width, plan_.height, settings_.dither, palette,
                                    content);
        FinishPalette(palette, used);
    }
    // EncodePcx throws unless it gets exactly 320 x 200 indices, so the placed picture must have
    // that size whatever the fit was.
    std::vector<std::uint8_t> pixels = PlaceInPicture(content, plan_, palette);
    result.pcx = EncodePcx(pixels, palette);
    return result;
}

}  // namespace vague::convert
