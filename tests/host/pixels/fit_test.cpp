// The one 4:3 fit: the full height when its 4:3 width fits, else the full
// width, the other side rounded down or to the nearest pixel.
#include <gtest/gtest.h>

#include "host/pixels/fit.h"

namespace vague::host {
namespace {

TEST(Fit4x3, KeepsTheSideThatBindsAndRoundsTheOther) {
    struct Case {
        int width, height;
        Rounding rounding;
        Size fit;
    };
    const Case cases[] = {
        {640, 480, Rounding::kDown, {640, 480}},      // exactly 4:3
        {1920, 1080, Rounding::kDown, {1440, 1080}},  // wide: bars at the sides
        {800, 1000, Rounding::kDown, {800, 600}},     // tall: bars above and below
        {1000, 301, Rounding::kDown, {401, 301}},     // 401.33 down
        {1000, 301, Rounding::kNearest, {401, 301}},  // 401.33 to the nearest
        {1000, 302, Rounding::kDown, {402, 302}},     // 402.67 down
        {1000, 302, Rounding::kNearest, {403, 302}},  // 402.67 to the nearest
        {402, 302, Rounding::kNearest, {402, 302}},   // 403 does not fit: 301.5 up
        {5, 4, Rounding::kDown, {5, 4}},              // 5.33 down fits the width
        {1, 1, Rounding::kNearest, {1, 1}},
        {0, 480, Rounding::kDown, {0, 0}},
        {640, -1, Rounding::kNearest, {0, 0}},
        {2'000'000'000, 2'000'000'000, Rounding::kNearest, {2'000'000'000, 1'500'000'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(Fit4x3(c.width, c.height, c.rounding), c.fit);
    }
}

}  // namespace
}  // namespace vague::host
