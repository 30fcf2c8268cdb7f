/*
 * Scales by lookup: the constructor works out the source column and row of every output pixel
 * once, so Scale needs no division per pixel. Scale leaves the scaler unchanged, and one instance
 * serves any number of frames of its size.
 */
#include "host/pixels/nearest_scale.h"

#include <cstring>

namespace vague::host {

NearestScaler::NearestScaler(int width, int height) : width_(width), height_(height) {
    columns_.resize(std::size_t(width));
    rows_.resize(std::size_t(height));
    for (int x = 0; x < width; ++x)
        columns_[std::size_t(x)] = std::uint16_t(NearestSource(x, kSourceWidth, width));
    for (int y = 0; y < height; ++y)
        rows_[std::size_t(y)] = std::uint16_t(NearestSource(y, kSourceHeight, height));
}

void NearestScaler::Scale(const std::uint8_t* source, std::uint8_t* out) const {
    const std::size_t w = std::size_t(width_);
    // Each column repeated a whole number of times, or not.
    const int repeat = width_ % kSourceWidth == 0 ? width_ / kSourceWidth : 0;
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = out + std::size_t(y) * w;
        // Rows have to be filled top down, since a repeat copies the finished row above. At 480
        // rows, output rows 0 to 2 all show source row 0, so 1 and 2 are copies.
        if (y > 0 && rows_[std::size_t(y)] == rows_[std::size_t(y) - 1]) {
            std::memcpy(row, row - w, w);
            continue;
        }
        const std::uint8_t* src = source + std::size_t(rows_[std::size_t(y)]) * kSourceWidth;
        if (repeat == 1) {
            std::memcpy(row, src, w);
        } else if (repeat == 2) {
            for (int x = 0; x < kSourceWidth; ++x)
                row[2 * x] = row[2 * x + 1] = src[x];
        } else if (repeat > 2) {
            for (int x = 0; x < kSourceWidth; ++x)
                std::memset(row + std::size_t(x) * std::size_t(repeat), src[x],
                            std::size_t(repeat));
        } else {
            // Here repeat is 0, as at width 800, where column 799 shows source column 319.
            for (std::size_t x = 0; x < w; ++x)
                row[x] = src[columns_[x]];
        }
    }
}

}  // namespace vague::host
