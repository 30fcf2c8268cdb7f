// Colours on a terminal: the depth a terminal says it has, and the mapping
// of the PC's colours to 256 and 16 colours.
#include <gtest/gtest.h>

#include <random>

#include "host/core/term_color.h"
#include "host/terminal/frame.h"
#include "support/test_pc.h"

namespace vague::host::term {
namespace {

TEST(TerminalColors, DepthFollowsColortermThenTerm) {
    struct Case {
        const char* colorterm;
        const char* term;
        ColorDepth expected;
    };
    const Case cases[] = {
        {"truecolor", "xterm", ColorDepth::kTrueColor},
        {"24bit", nullptr, ColorDepth::kTrueColor},
        {"truecolor", "xterm-256color", ColorDepth::kTrueColor},
        {nullptr, "xterm-256color", ColorDepth::k256},
        {"", "tmux-256color", ColorDepth::k256},
        {"yes", "screen-256color", ColorDepth::k256},
        {nullptr, "xterm", ColorDepth::k16},
        {nullptr, "linux", ColorDepth::k16},
        {nullptr, nullptr, ColorDepth::k16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.colorterm ? c.colorterm : "(unset)") + " / " +
                     (c.term ? c.term : "(unset)"));
        EXPECT_EQ(DetectColorDepth(c.colorterm, c.term), c.expected);
    }
    EXPECT_EQ(ChooseColorDepth(ColorDepth::k16), ColorDepth::k16);
    EXPECT_EQ(ChooseColorDepth(ColorDepth::k256), ColorDepth::k256);
    EXPECT_EQ(ChooseColorDepth(ColorDepth::kTrueColor), ColorDepth::kTrueColor);
}

TEST(TerminalColors, TheSixteenTextColoursMapToTheAnsiColoursOfTheSameName) {
    testing::TestPc pc;  // text mode 3 with the BIOS's text palette
    // PC order: black, blue, green, cyan, red, magenta, brown, light grey,
    // then the bright ones; ANSI has red and blue swapped, brown as yellow.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MapColor(VideoView(pc.machine).TextRgb(i), ColorDepth::k16),
                  std::uint32_t(expected[i]));
    }
}

TEST(TerminalColors, The256ColourMappingFindsTheNearestCubeOrGreyEntry) {
    auto distance = [](Rgb a, Rgb b) {
        int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
        return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    };
    auto check = [&](Rgb c) {
        int got = Nearest256(c);
        ASSERT_GE(got, 16);
        ASSERT_LE(got, 255);
        int best = distance(c, Rgb256(16));
        for (int i = 17; i < 256; ++i)
            best = std::min(best, distance(c, Rgb256(i)));
        EXPECT_EQ(distance(c, Rgb256(got)), best)
            << int(c.r) << "," << int(c.g) << "," << int(c.b) << " -> " << got;
    };
    // Every colour the DAC can make on the grey axis and on each primary,
    // then a sample of the whole cube.
    for (int v = 0; v < 64; ++v) {
        std::uint8_t e = Expand6(std::uint8_t(v));
        check({e, e, e});
        check({e, 0, 0});
        check({0, e, 0});
        check({0, 0, e});
    }
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i)
        check({std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())});
    EXPECT_EQ(Nearest256({255, 0, 0}), 196);
    EXPECT_EQ(Nearest256({0, 0, 0}), 16);
    EXPECT_EQ(Nearest256({255, 255, 255}), 231);
    EXPECT_EQ(Nearest256({128, 128, 128}), 244);
}

TEST(TerminalColors, SelectionParametersForEachDepth) {
    struct Case {
        std::uint32_t value;
        ColorDepth depth;
        bool background;
        const char* expected;
    };
    const Case cases[] = {
        {0xFF8000, ColorDepth::kTrueColor, false, "38;2;255;128;0"},
        {0x000000, ColorDepth::kTrueColor, true, "48;2;0;0;0"},
        {196, ColorDepth::k256, false, "38;5;196"},
        {16, ColorDepth::k256, true, "48;5;16"},
        {1, ColorDepth::k16, false, "31"},
        {7, ColorDepth::k16, true, "47"},
        {9, ColorDepth::k16, false, "91"},
        {15, ColorDepth::k16, true, "107"},
        {kDefaultColor, ColorDepth::k256, false, "39"},
        {kDefaultColor, ColorDepth::k16, true, "49"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendColorParams(out, c.value, c.depth, c.background);
        EXPECT_EQ(out, c.expected);
    }
}

}  // namespace
}  // namespace vague::host::term
