#pragma once
// Fit: where a photo goes in the 320 x 200 picture. The program's picture
// is shown at 4:3 (its pixels are 5:6, taller than wide), so a photo of
// square pixels is placed by its shape on a 4:3 screen:
// - cover (the default) fills the screen and crops the rest, centred;
// - contain shows all of the photo, centred, with bars on two sides;
// - stretch maps the whole photo to the whole picture, whatever its shape.
// A source of 320 x 200, or half or twice that, is taken to be a picture made for
// this screen, already of its pixel shape (4:3 as a whole): every fit maps
// it whole, so that pixel art stays exact.
// The result is a crop of the source (in source pixels, possibly
// fractional) and the rectangle of the picture it is resampled into.

namespace vague::convert {

enum class FitMode { kCover, kContain, kStretch };

struct FitPlan {
    // The part of the source that is used.
    double crop_left = 0, crop_top = 0, crop_width = 0, crop_height = 0;
    // Where it goes in the 320 x 200 picture, in whole pixels.
    int left = 0, top = 0, width = 0, height = 0;
};

FitPlan PlanFit(int source_width, int source_height, FitMode mode);

// A rectangle of a picture in whole pixels.
struct PixelCrop {
    int left = 0, top = 0, width = 0, height = 0;
};

// The plan's crop in whole pixels of a picture of `width` x `height`, which
// is the planned source scaled by `xscale` and `yscale` (below 1 where the
// decoder shrank it), always at least one pixel and inside the picture.
PixelCrop WholePixels(const FitPlan& plan, int width, int height, double xscale = 1.0,
                      double yscale = 1.0);

}  // namespace vague::convert
