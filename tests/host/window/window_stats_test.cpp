// The window's figures: frames per second in mode 13h, and the time from a
// keystroke to the first frame of a later refresh than the one in which
// the program took it.
#include <gtest/gtest.h>

#include "host/window/window_stats.h"

namespace vague::host {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

TEST(WindowStats, AKeyCountsToTheFirstFrameAfterTheRefreshThatTookIt) {
    WindowStats stats;
    stats.Typed(10 * kMs);
    stats.Taken(1, 3);  // still in the buffer
    stats.Frame(true, 3, 12 * kMs);
    stats.Taken(0, 4);               // taken in refresh 4
    stats.Frame(true, 4, 20 * kMs);  // drawn before the program saw the key
    EXPECT_TRUE(stats.latencies_ns().empty());
    stats.Frame(true, 5, 34 * kMs);
    ASSERT_EQ(stats.latencies_ns().size(), 1u);
    EXPECT_EQ(stats.latencies_ns()[0], 24 * kMs);
}

TEST(WindowStats, KeysAreTakenInTheOrderTyped) {
    WindowStats stats;
    stats.Typed(0);
    stats.Typed(5 * kMs);
    stats.Typed(9 * kMs);
    stats.Taken(1, 2);  // the first two taken in refresh 2
    stats.Taken(0, 6);
    stats.Frame(false, 3, 40 * kMs);
    stats.Frame(false, 7, 100 * kMs);
    EXPECT_EQ(stats.latencies_ns(), (std::vector<std::uint64_t>{40 * kMs, 35 * kMs, 91 * kMs}));
}

TEST(WindowStats, CountsOneGraphicsFrameARefreshAndReportsTheRate) {
    WindowStats stats;
    stats.Frame(false, 1, 0);  // text frames do not count
    for (std::uint64_t r = 2; r <= 12; ++r) {
        stats.Frame(true, r, (r - 2) * 100 * kMs);
        stats.Frame(true, r, (r - 2) * 100 * kMs + kMs);  // a second frame of the same refresh
    }
    EXPECT_EQ(stats.frames(), 11u);
    EXPECT_EQ(stats.Report(), "window: 11 frames in 1.000 s, 10.000 per second\n");
}

TEST(WindowStats, ReportsTheKeysWhenThereAreAny) {
    WindowStats stats;
    stats.Typed(0);
    stats.Taken(0, 1);
    stats.Frame(true, 2, 28 * kMs);
    EXPECT_EQ(stats.Report(),
              "window: 1 frames in 0.000 s, 0.000 per second\n"
              "window: key to frame: 1 keys, mean 28.00 ms (1.96 refreshes), max 28.00 ms\n");
}

}  // namespace
}  // namespace vague::host
