// Where the window puts the picture: the centred 4:3 rectangle and the whole
// multiple that nearest-neighbour scaling makes before the linear step.
#include <gtest/gtest.h>

#include "host/window.h"

namespace vague::host {
namespace {

TEST(WindowScaling, FourToThreeRectangleAndWholeMultiples) {
    struct Case {
        const char* name;
        int src_w, src_h, out_w, out_h;
        ScalePlan expected;
    };
    const Case cases[] = {
        {"mode 13h filling a 4:3 window", 320, 200, 1440, 1080, {0, 0, 1440, 1080, 1280, 1000}},
        {"mode 13h pillar-boxed on a wide screen",
         320,
         200,
         1920,
         1080,
         {240, 0, 1440, 1080, 1280, 1000}},
        {"text letter-boxed in a tall window", 720, 400, 800, 1000, {0, 200, 800, 600, 720, 400}},
        {"text on a wide screen", 720, 400, 1920, 1080, {240, 0, 1440, 1080, 1440, 800}},
        {"an exact fit needs no linear step", 320, 200, 1600, 1200, {0, 0, 1600, 1200, 1600, 1200}},
        {"a window smaller than the picture", 320, 200, 300, 200, {16, 0, 267, 200, 320, 200}},
        {"an odd height rounds to the nearest width",
         320,
         200,
         1000,
         577,
         {115, 0, 769, 577, 640, 400}},
        {"a minimised window", 320, 200, 0, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScalePlan p = PlanScaling(c.src_w, c.src_h, c.out_w, c.out_h);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
        EXPECT_EQ(p.prescaled_width, c.expected.prescaled_width);
        EXPECT_EQ(p.prescaled_height, c.expected.prescaled_height);
        if (p.width > 0) {
            // Never larger than the rectangle by more than the source: the
            // linear step shrinks by less than one source pixel's worth, or
            // enlarges.
            EXPECT_LE(p.prescaled_width, std::max(p.width, c.src_w));
            EXPECT_LE(p.prescaled_height, std::max(p.height, c.src_h));
        }
    }
}

}  // namespace
}  // namespace vague::host
