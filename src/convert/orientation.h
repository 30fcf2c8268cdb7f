#pragma once
// Orientation: a photo turned upright by its EXIF orientation (1 to 8), in
// memory. Cameras and phones store the sensor's rows as they come and write
// the turn that shows them upright: 6 and 8 for portrait shots (a quarter
// turn), 3 upside down, 2, 4, 5 and 7 the same with a mirror. Values
// outside 1 to 8 are taken as 1, as viewers do.
//
// The converter decodes a photo to memory once, in order, then turns it
// here while copying it, so that the turn needs no random access to the
// decoder and no more memory than the copy.

#include <cstdint>

#include "convert/fit.h"

namespace vague::convert {

// True when the upright picture is the stored one's height wide (5 to 8).
bool SwapsSides(int orientation);

// Writes the upright picture of the stored one (`width` x `height`,
// `bands` 8-bit samples a pixel, top row first) to `upright`, which holds
// as many bytes and does not overlap it.
void OrientPixels(const std::uint8_t* stored, int width, int height, int bands, int orientation,
                  std::uint8_t* upright);

// The rectangle of the stored picture (`width` x `height` as stored) that
// turns into `upright` under the orientation: a crop planned on the
// upright picture, taken from the stored one.
PixelCrop StoredCrop(const PixelCrop& upright, int orientation, int width, int height);

}  // namespace vague::convert
