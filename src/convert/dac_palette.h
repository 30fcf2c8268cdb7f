#pragma once
// DacPalette choice without libimagequant, for the page's converter: 256
// colours among the DAC's 64 levels a component for a 320 x 200 photo,
// then every pixel mapped to one of them, with error diffusion unless it is
// turned off.
//
// The colours start from a variance-driven median cut of the picture's
// colours (each box split where the two halves' squared error is least)
// and are refined by k-means, which lowers the squared error directly; they
// are snapped to the DAC's levels before the pixels are mapped, so that the
// dithering spreads the error the levels leave too. The work is in sRGB,
// where an even error is an even one to the eye.

#include <cstdint>
#include <vector>

#include "convert/convert.h"
#include "convert/pcx_writer.h"

namespace vague::convert {

// `rgb`: width x height x 3 bytes of sRGB. Fills `palette` (levels, its
// unused entries left for FinishPalette) and `content` (one index a pixel);
// returns the number of entries used.
int ChooseDacPalette(const std::vector<std::uint8_t>& rgb, int width, int height, DitherMode dither,
                     DacPalette& palette, std::vector<std::uint8_t>& content);

}  // namespace vague::convert
