// Where the window puts the picture: the centred 4:3 rectangle and the whole
// multiple that nearest-neighbour scaling makes before the linear step.
#include <gtest/gtest.h>

#include "host/pixels/scaling.h"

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

namespace vague::host {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

std::vector<std::uint32_t> Scaled(const std::vector<std::uint32_t>& source, int w, int h,
                                  const ScalePlan& plan) {
    std::vector<std::uint32_t> out(std::size_t(plan.width) * plan.height, 0);
    SharpScaler scaler;
    scaler.Scale(plan, source.data(), w, h, out.data(), plan.width);
    return out;
}

TEST(SharpScaler, EdgesBlendOverAtMostOnePixelAndNothingIsLost) {
    struct Case {
        const char* name;
        int w, h, out_w, out_h;
    };
    const Case cases[] = {
        {"mode 13h in a 1024x768 window", 320, 200, 1024, 768},
        {"mode 13h fullscreen on 1080p", 320, 200, 1920, 1080},
        {"text in a 1024x768 window", 720, 400, 1024, 768},
        {"text fullscreen on 1080p", 720, 400, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScalePlan plan = PlanScaling(c.w, c.h, c.out_w, c.out_h);
        // Stripes one source pixel wide, across and then down: along a line
        // of output, runs of pure colour, every source stripe at least once,
        // with at most two blended pixels between runs (an edge blends over one
        // pixel of the enlarged picture, a little more than one of the output).
        for (bool columns : {true, false}) {
            SCOPED_TRACE(columns ? "columns" : "rows");
            std::vector<std::uint32_t> source(std::size_t(c.w) * c.h);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    source[std::size_t(y) * c.w + x] = ((columns ? x : y) & 1) ? kWhite : kBlack;
            auto out = Scaled(source, c.w, c.h, plan);
            int length = columns ? plan.width : plan.height;
            int source_length = columns ? c.w : c.h;
            int prescaled = columns ? plan.prescaled_width : plan.prescaled_height;
            // A multiple of 1 leaves only the linear step, which blends
            // everywhere.
            bool sharp = prescaled > source_length;
            int runs = 0, blended_in_a_row = 0;
            std::uint32_t previous = 0;
            for (int i = 0; i < length; ++i) {
                std::size_t at = columns ? std::size_t(plan.height / 2) * plan.width + i
                                         : std::size_t(i) * plan.width + plan.width / 2;
                std::uint32_t p = out[at];
                if (p == kBlack || p == kWhite) {
                    if (p != previous)
                        ++runs;
                    previous = p;
                    blended_in_a_row = 0;
                } else if (sharp) {
                    ASSERT_LE(++blended_in_a_row, 2) << "at " << i;
                }
            }
            if (sharp) {
                EXPECT_EQ(runs, source_length);
            }
        }
    }
}

TEST(SharpScaler, WholeMultiplesAreExactAndUniformPicturesStayUniform) {
    // 1600x1200 is exactly 5x6 times 320x200: no pixel is blended.
    std::vector<std::uint32_t> source(320 * 200);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
    ScalePlan exact = PlanScaling(320, 200, 1600, 1200);
    auto out = Scaled(source, 320, 200, exact);
    for (int y = 0; y < 1200; y += 7)
        for (int x = 0; x < 1600; x += 3)
            ASSERT_EQ(out[std::size_t(y) * 1600 + x], source[std::size_t(y / 6) * 320 + x / 5]);

    // One colour in, the same colour out to the very edges.
    std::vector<std::uint32_t> grey(720 * 400, 0xFF556677u);
    ScalePlan plan = PlanScaling(720, 400, 1000, 700);
    for (std::uint32_t p : Scaled(grey, 720, 400, plan))
        ASSERT_EQ(p, 0xFF556677u);
}

TEST(SharpScaler, RedrawingChangedRowsGivesTheSameAsAFullScale) {
    const int w = 720, h = 400;
    std::vector<std::uint32_t> before(std::size_t(w) * h), after;
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = 0xFF000000u | std::uint32_t(i * 40503u);
    after = before;
    for (int y = 32; y < 48; ++y)  // one text row changes
        for (int x = 0; x < w; ++x)
            after[std::size_t(y) * w + x] ^= 0x00FFFFFFu;
    ScalePlan plan = PlanScaling(w, h, 1024, 768);
    std::vector<std::uint32_t> out(std::size_t(plan.width) * plan.height);
    SharpScaler scaler;
    scaler.Scale(plan, before.data(), w, h, out.data(), plan.width);
    int first = 0, end = 0;
    scaler.ScaleRows(plan, after.data(), w, h, out.data(), plan.width, 32, 47, &first, &end);
    EXPECT_EQ(out, Scaled(after, w, h, plan));
    // Only the rows around the changed band were drawn.
    EXPECT_GT(first, 32 * plan.height / h - 3);
    EXPECT_LT(end, 48 * plan.height / h + 3);
}

}  // namespace
}  // namespace vague::host
