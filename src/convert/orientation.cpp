#include "convert/orientation.h"

#include <cstddef>
#include <cstring>

namespace vague::convert {

bool SwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

void OrientPixels(const std::uint8_t* stored, int width, int height, int bands, int orientation,
                  std::uint8_t* upright) {
    if (orientation < 1 || orientation > 8)
        orientation = 1;
    const int out_width = SwapsSides(orientation) ? height : width;
    const int out_height = SwapsSides(orientation) ? width : height;
    const std::size_t pixel = std::size_t(bands);
    // Each upright pixel (x, y) comes from the stored pixel (sx, sy):
    //   1 (x, y)          2 (w-1-x, y)       3 (w-1-x, h-1-y)   4 (x, h-1-y)
    //   5 (y, x)          6 (y, h-1-x)       7 (w-1-y, h-1-x)   8 (w-1-y, x)
    // where w and h are the stored sides.
    for (int y = 0; y < out_height; ++y) {
        std::uint8_t* out = upright + std::size_t(y) * std::size_t(out_width) * pixel;
        if (orientation <= 4) {
            const int sy = orientation <= 2 ? y : height - 1 - y;
            const std::uint8_t* row = stored + std::size_t(sy) * std::size_t(width) * pixel;
            if (orientation == 1 || orientation == 4) {
                std::memcpy(out, row, std::size_t(width) * pixel);
            } else {
                for (int x = 0; x < out_width; ++x)
                    std::memcpy(out + std::size_t(x) * pixel,
                                row + std::size_t(width - 1 - x) * pixel, pixel);
            }
            continue;
        }
        // A quarter turn: an upright row is a stored column.
        const int sx = orientation <= 6 ? y : width - 1 - y;
        const bool down = orientation == 5 || orientation == 8;  // sy grows with x
        for (int x = 0; x < out_width; ++x) {
            const int sy = down ? x : height - 1 - x;
            std::memcpy(out + std::size_t(x) * pixel,
                        stored + (std::size_t(sy) * std::size_t(width) + std::size_t(sx)) * pixel,
                        pixel);
        }
    }
}

PixelCrop StoredCrop(const PixelCrop& upright, int orientation, int width, int height) {
    const PixelCrop& c = upright;
    switch (orientation) {
        case 2:
            return {width - c.left - c.width, c.top, c.width, c.height};
        case 3:
            return {width - c.left - c.width, height - c.top - c.height, c.width, c.height};
        case 4:
            return {c.left, height - c.top - c.height, c.width, c.height};
        case 5:
            return {c.top, c.left, c.height, c.width};
        case 6:
            return {c.top, height - c.left - c.width, c.height, c.width};
        case 7:
            return {width - c.top - c.height, height - c.left - c.width, c.height, c.width};
        case 8:
            return {width - c.top - c.height, c.left, c.height, c.width};
        default:
            return c;
    }
}

}  // namespace vague::convert
