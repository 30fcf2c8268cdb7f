/*
 * Chooses by shape which part of a source is used and where it lands in the 320 x 200 picture,
 * then turns that part into whole pixels. PlanFit keeps the crop fractional, and WholePixels
 * rounds it only after scaling, so that no rounding error is scaled up.
 */
#include "convert/fit.h"

#include <algorithm>
#include <cmath>

#include "convert/pcx_writer.h"

namespace vague::convert {

namespace {

// The screen is 4 wide and 3 high.
constexpr double kScreenAspect = 4.0 / 3.0;

}  // namespace

FitPlan PlanFit(int source_width, int source_height, FitMode mode) {
    FitPlan plan;
    const double w = source_width, h = source_height;
    const bool screen_sized = (source_width == 160 && source_height == 100) ||
                              (source_width == 320 && source_height == 200) ||
                              (source_width == 640 && source_height == 400);
    const double aspect = w / h;
    // Stretch and the screen sizes return these values unchanged. Without the early return, cover
    // would cut a 320 x 200 source, of aspect 1.6, to about 267 wide.
    plan.crop_width = w;
    plan.crop_height = h;
    plan.width = kPictureWidth;
    plan.height = kPictureHeight;
    if (screen_sized)
        return plan;
    switch (mode) {
        case FitMode::kStretch:
            break;
        case FitMode::kCover:
            if (aspect > kScreenAspect) {
                // A source of 1600 x 900 keeps 1200 of its width and loses 200 on each side.
                plan.crop_width = h * kScreenAspect;
                plan.crop_left = (w - plan.crop_width) / 2;
            } else {
                plan.crop_height = w / kScreenAspect;
                plan.crop_top = (h - plan.crop_height) / 2;
            }
            break;
        case FitMode::kContain:
            // The share of the screen's width (or height) that the photo
            // takes, in picture pixels, at least one.
            if (aspect > kScreenAspect) {
                // A source of 1600 x 900 takes 150 rows, with 25 above. A strip 1000 times as wide
                // as high would round to no rows, hence the lower bound.
                plan.height = std::clamp(int(std::lround(kPictureHeight * kScreenAspect / aspect)),
                                         1, kPictureHeight);
                plan.top = (kPictureHeight - plan.height) / 2;
            } else {
                plan.width = std::clamp(int(std::lround(kPictureWidth * aspect / kScreenAspect)), 1,
                                        kPictureWidth);
                plan.left = (kPictureWidth - plan.width) / 2;
            }
            break;
    }
    return plan;
}

PixelCrop WholePixels(const FitPlan& plan, int width, int height, double xscale, double yscale) {
    PixelCrop crop;
    crop.width = std::clamp(int(std::lround(plan.crop_width * xscale)), 1, width);
    crop.height = std::clamp(int(std::lround(plan.crop_height * yscale)), 1, height);
    // The sizes are settled first because they bound the offsets. A left of 0.5 and a width of 2.5
    // in 3 pixels round to 1 and 3, and the left is pulled back to 0.
    crop.left = std::clamp(int(std::lround(plan.crop_left * xscale)), 0, width - crop.width);
    crop.top = std::clamp(int(std::lround(plan.crop_top * yscale)), 0, height - crop.height);
    return crop;
}

}  // namespace vague::convert
