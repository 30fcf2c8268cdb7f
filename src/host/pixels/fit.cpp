#include "host/pixels/fit.h"

#include <cstdint>

namespace vague::host {

Size Fit4x3(int width, int height, Rounding rounding) {
    if (width <= 0 || height <= 0)
        return {};
    // In 64 bits: an output may be given as tens of thousands of pixels a side.
    const bool nearest = rounding == Rounding::kNearest;
    const std::int64_t w = std::int64_t(width), h = std::int64_t(height);
    std::int64_t fit_width = nearest ? (8 * h + 3) / 6 : 4 * h / 3;
    if (fit_width <= w)
        return {int(fit_width), height};
    return {width, int(nearest ? (6 * w + 4) / 8 : 3 * w / 4)};
}

}  // namespace vague::host
