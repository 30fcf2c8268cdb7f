/*
 * Finds the bounding box of the bytes that differ between two equally sized images, dropping equal
 * rows at the top and bottom before it looks at columns.
 */
#include "record/changes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vague::record {

Rect ChangedRect(const std::uint8_t* current, const std::uint8_t* shown, int width, int height) {
    const std::size_t stride = std::size_t(width);
    auto row_differs = [&](int y) {
        return std::memcmp(current + std::size_t(y) * stride, shown + std::size_t(y) * stride,
                           stride) != 0;
    };
    int top = 0;
    while (top < height && !row_differs(top))
        ++top;
    if (top == height)
        return {};
    int bottom = height - 1;
    // Needs no bounds check: row `top` is known to differ, so the loop stops there at the latest.
    while (!row_differs(bottom))
        --bottom;
    // Each row narrows the search: only columns outside the rectangle found
    // so far are compared.
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* a = current + std::size_t(y) * stride;
        const std::uint8_t* b = shown + std::size_t(y) * stride;
        int x = 0;
        while (x < left && a[x] == b[x])
            ++x;
        left = std::min(left, x);
        // With width 10 and a first row differing at 3 and 7, the next row compares just columns 0
        // to 2 and 9 down to 8.
        int r = width - 1;
        while (r > right && a[r] == b[r])
            --r;
        right = std::max(right, r);
    }
    return {left, top, std::max(right - left + 1, 1), bottom - top + 1};
}

}  // namespace vague::record
