#pragma once
// DacColours: the colours of the converted picture, without a picture
// library, so that every build of the converter (the web page's too) makes
// the same choices. The program drops the low 2 bits of every palette byte,
// so every colour is chosen among the DAC's 64 levels a component.
//
// Flat art (a picture of at most 256 colours: pixel art, a palette PNG or
// GIF) keeps its colours: each output pixel takes the source pixel under
// its centre, and each colour is rounded to its nearest level (or taken as
// the level it already is). Entries the picture does not use repeat its
// darkest colour, which is the one the program fills the wave's uncovered
// strip with; the bars of --fit=contain are in that colour too.

#include <cstdint>
#include <vector>

#include "convert/fit.h"
#include "convert/pcx_writer.h"

namespace vague::convert {

// The colours of an 8-bit RGB picture in order of first appearance, or
// none when it has more than 256.
std::vector<std::uint32_t> FewColours(const std::vector<std::uint8_t>& rgb);

// Flat art: the plan's rectangle (plan.width x plan.height indices in
// `content`) sampled to the nearest pixel from the crop of `rgb` (a
// picture `source_width` wide), and the palette of its `colours` (from
// FewColours) in DAC levels.
void SampleNearest(const std::vector<std::uint8_t>& rgb, int source_width, const PixelCrop& crop,
                   const FitPlan& plan, const std::vector<std::uint32_t>& colours,
                   DacPalette& palette, std::vector<std::uint8_t>& content);

// Fills the entries from `used` on with the darkest colour of the first
// `used` (by the sum of the levels, as the program chooses its fill colour)
// and returns that colour's index.
std::uint8_t FinishPalette(DacPalette& palette, int used);

// The 320 x 200 indices: the plan's rectangle of `content` in its place,
// the rest (the bars of --fit=contain) in the palette's darkest colour.
std::vector<std::uint8_t> PlaceInPicture(const std::vector<std::uint8_t>& content,
                                         const FitPlan& plan, DacPalette& palette);

}  // namespace vague::convert
