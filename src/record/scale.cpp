/*
 * Enlarges frames of palette indices by table lookup: the constructor works out the source column
 * and row of each output position, and Scale then just copies. The suggested thread count at the
 * end is independent of that.
 */
#include "record/scale.h"

#include <cstring>
#include <thread>

#include "record/frame.h"
#include "record/jobs.h"

namespace vague::record {

Scaler::Scaler(int width, int height) : width_(width), height_(height) {
    columns_.resize(std::size_t(width));
    rows_.resize(std::size_t(height));
    // At a width of 1280, x = 1279 gives 319, the last source column.
    for (int x = 0; x < width; ++x)
        columns_[std::size_t(x)] = std::uint16_t(std::int64_t(x) * kNativeWidth / width);
    for (int y = 0; y < height; ++y)
        rows_[std::size_t(y)] = std::uint16_t(std::int64_t(y) * kNativeHeight / height);
}

void Scaler::Scale(const std::uint8_t* source, std::uint8_t* out) const {
    const std::size_t w = std::size_t(width_);
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = out + std::size_t(y) * w;
        // An output row with the same source row as the one above copies it, so rows must be
        // filled from the top down.
        if (y > 0 && rows_[std::size_t(y)] == rows_[std::size_t(y) - 1]) {
            std::memcpy(row, row - w, w);
            continue;
        }
        const std::uint8_t* src = source + std::size_t(rows_[std::size_t(y)]) * kNativeWidth;
        if (w == 2 * kNativeWidth) {
            for (int x = 0; x < kNativeWidth; ++x)
                row[2 * x] = row[2 * x + 1] = src[x];
        } else if (w == kNativeWidth) {
            std::memcpy(row, src, w);
        } else {
            for (std::size_t x = 0; x < w; ++x)
                row[x] = src[columns_[x]];
        }
    }
}

unsigned DefaultParallelJobs() {
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown.
    return n == 0 ? 1 : std::min(n, 4u);
}

}  // namespace vague::record
