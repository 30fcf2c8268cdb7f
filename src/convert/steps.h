#pragma once
// The converter's steps that need no picture library, shared by the native
// converter (on libvips) and the page's (on the browser's decoders): the
// crop in whole pixels, flat art's own colours, and the palette's unused
// entries.

#include <cstdint>
#include <vector>

#include "convert/fit.h"
#include "convert/pcx_writer.h"

namespace vague::convert {

// The colours of pictures up to this size are counted; larger ones are
// photos, never flat art.
constexpr std::uint64_t kCountColoursPixels = 4'000'000;

struct Crop {
    int left, top, width, height;
};

// The plan's crop rounded to whole pixels inside the source.
Crop WholePixels(const FitPlan& plan, int width, int height);

// The colours of RGB pixels in order of first appearance, or none when
// there are more than 256.
std::vector<std::uint32_t> FewColours(const std::vector<std::uint8_t>& rgb);

// Fills the entries after the first `used` with the darkest of them and
// returns that colour's index (the darkest by the sum of the levels, as the
// program chooses its fill colour).
std::uint8_t FinishPalette(DacPalette& palette, int used);

// Flat art (`colours` is FewColours(rgb)): every output pixel of the plan's
// rectangle takes the source pixel under its centre, each colour rounded to
// its DAC levels. `content` gets plan.width x plan.height indices.
void SampleNearest(const std::vector<std::uint8_t>& rgb, int source_width, const Crop& crop,
                   const FitPlan& plan, const std::vector<std::uint32_t>& colours,
                   DacPalette& palette, std::vector<std::uint8_t>& content);

// The 320 x 200 picture: `content` (plan.width x plan.height indices) in
// the plan's rectangle, the rest (the bars of contain) in the darkest
// colour; the palette is finished on the way.
std::vector<std::uint8_t> PlacePicture(const std::vector<std::uint8_t>& content,
                                       const FitPlan& plan, DacPalette& palette);

}  // namespace vague::convert
