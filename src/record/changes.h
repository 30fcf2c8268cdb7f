#pragma once
// What changed between two frames of the same size, for the formats that
// store only that (APNG, GIF).

#include <cstdint>

namespace vague::record {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The smallest rectangle holding every pixel of `current` that differs
// from `shown` (both `width` x `height` bytes, rows one after another);
// empty (w == 0) when none does.
Rect ChangedRect(const std::uint8_t* current, const std::uint8_t* shown, int width, int height);

}  // namespace vague::record
