// Where a photo of square pixels goes on the 4:3 screen of 320 x 200.
#include "convert/fit.h"

#include <gtest/gtest.h>

namespace vague::convert {
namespace {

// PlanFit is run over a table of picture sizes and modes, and both rectangles of its plan are
// compared with worked values. The crop rectangle is in source pixels and may be fractional, so it
// is compared within 1e-9; the placement is in whole screen pixels and must match exactly. The
// screen is 4:3 in shape but 8:5 in pixel count, so its pixels are taller than wide and a
// square-pixel photo needs different horizontal and vertical scales.
TEST(Fit, PlacesEachShapeByTheFourToThreeScreen) {
    struct Case {
        const char* what;
        int width, height;
        FitMode mode;
        FitPlan expected;
    };
    // Worked rows: 1600x600 under cover keeps 600 * 4/3 = 800 columns and drops (1600 - 800) / 2 =
    // 400 on each side. Contained, its 8:3 shape is twice as wide as 4:3, so it gets half the
    // rows, 100, starting at 50.
    const Case cases[] = {
        {"4:3 covers all of it", 640, 480, FitMode::kCover, {0, 0, 640, 480, 0, 0, 320, 200}},
        {"4:3 contained fills it too",
         640,
         480,
         FitMode::kContain,
         {0, 0, 640, 480, 0, 0, 320, 200}},
        {"wide: cover crops the sides",
         1600,
         600,
         FitMode::kCover,
         {400, 0, 800, 600, 0, 0, 320, 200}},
        {"tall: cover crops top and bottom",
         300,
         900,
         FitMode::kCover,
         {0, 337.5, 300, 225, 0, 0, 320, 200}},
        {"wide: contain puts bars above and below",
         1600,
         600,
         FitMode::kContain,
         {0, 0, 1600, 600, 0, 50, 320, 100}},
        {"tall: contain puts bars left and right",
         300,
         900,
         FitMode::kContain,
         {0, 0, 300, 900, 120, 0, 80, 200}},
        {"stretch takes any shape whole",
         1600,
         600,
         FitMode::kStretch,
         {0, 0, 1600, 600, 0, 0, 320, 200}},
        {"a line is still one pixel high",
         100000,
         1,
         FitMode::kContain,
         {0, 0, 100000, 1, 0, 99, 320, 1}},
        {"320x200 is a picture for this screen, whole",
         320,
         200,
         FitMode::kCover,
         {0, 0, 320, 200, 0, 0, 320, 200}},
        {"so is 640x400, in any fit",
         640,
         400,
         FitMode::kContain,
         {0, 0, 640, 400, 0, 0, 320, 200}},
        {"and 160x100", 160, 100, FitMode::kCover, {0, 0, 160, 100, 0, 0, 320, 200}},
        {"another 8:5 picture is cropped to 4:3",
         1280,
         800,
         FitMode::kCover,
         {1280.0 / 12, 0, 3200.0 / 3, 800, 0, 0, 320, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 100000x1 picture would scale to far less than one row, so the height is raised to 1
        // and the top is 199 / 2, cut to 99.
        FitPlan p = PlanFit(c.width, c.height, c.mode);
        EXPECT_NEAR(p.crop_left, c.expected.crop_left, 1e-9);
        EXPECT_NEAR(p.crop_top, c.expected.crop_top, 1e-9);
        EXPECT_NEAR(p.crop_width, c.expected.crop_width, 1e-9);
        EXPECT_NEAR(p.crop_height, c.expected.crop_height, 1e-9);
        EXPECT_EQ(p.left, c.expected.left);
        EXPECT_EQ(p.top, c.expected.top);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
}

}  // namespace
}  // namespace vague::convert
