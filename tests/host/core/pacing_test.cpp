// Pacing on a fake clock: the refreshes the machine shows at each display
// frame, for displays of 60, 75, 120 and 144 Hz, one of unknown rate, and
// exact time.
#include "host/core/pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace vague::host {
namespace {

// Frame times of a display at `hz`, with up to 0.4 ms of jitter (as the
// times a browser or compositor reports have).
std::vector<std::uint64_t> Frames(double hz, int count) {
    std::vector<std::uint64_t> times;
    std::uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        double jitter = (double(seed >> 16 & 0xFFFF) / 65535.0 - 0.5) * 0.8e6;
        times.push_back(std::uint64_t(1e9 + i * 1e9 / hz + jitter));
    }
    return times;
}

TEST(Pacing, DisplayFramesPerRefreshIsTheNearestWholeNumber) {
    const struct {
        double hz;
        std::optional<int> frames;
    } cases[] = {{60, 1},  {75, 1}, {100, 1}, {120, 2}, {144, 2},
                 {240, 3}, {30, 1}, {0, {}},  {-5, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(DisplayFramesPerRefresh(c.hz), c.frames) << c.hz << " Hz";
}

TEST(Pacing, DisplayPacingAdvancesOneRefreshEveryNFramesOnceTheRateIsKnown) {
    const struct {
        double hz;
        int per_refresh;
    } cases[] = {{60, 1}, {75, 1}, {120, 2}, {144, 2}};
    for (const auto& c : cases) {
        Pacer pacer(PaceMode::kDisplay);
        std::vector<std::uint64_t> times = Frames(c.hz, 300 + 20);
        std::vector<std::uint64_t> shown;
        for (std::uint64_t t : times)
            shown.push_back(pacer.OnDisplayFrame(t));
        ASSERT_EQ(pacer.frames_per_refresh(), c.per_refresh) << c.hz;
        // Over 300 frames after the first 20: every refresh shown for
        // exactly N frames, none skipped.
        std::uint64_t first = shown[20];
        int run = 0;
        for (std::size_t i = 21; i < shown.size(); ++i) {
            ASSERT_LE(shown[i] - shown[i - 1], 1u) << c.hz << " Hz, frame " << i;
            if (shown[i] == shown[i - 1]) {
                ++run;
            } else {
                ASSERT_TRUE(i < 21 + std::size_t(c.per_refresh) || run == c.per_refresh - 1)
                    << c.hz << " Hz, frame " << i << ": a refresh shown for " << run + 1;
                run = 0;
            }
        }
        EXPECT_EQ(shown.back() - first, std::uint64_t(299 / c.per_refresh)) << c.hz;
    }
}

TEST(Pacing, ExactTimeAndAnUnknownRateKeepTheMachinesOwnRate) {
    // Frames at 60 Hz with exact pacing, and frames too uneven to give a
    // rate (5 to 35 ms apart) with display pacing.
    std::vector<std::uint64_t> uneven;
    std::uint64_t t = 1'000'000'000;
    for (int i = 0; i < 300; ++i) {
        uneven.push_back(t);
        t += std::uint64_t((5 + (i * 7919) % 31) * 1e6);
    }
    const struct {
        const char* what;
        PaceMode mode;
        std::vector<std::uint64_t> times;
    } cases[] = {{"exact at 60 Hz", PaceMode::kExact, Frames(60, 300)},
                 {"display of unknown rate", PaceMode::kDisplay, uneven}};
    for (const auto& c : cases) {
        Pacer pacer(c.mode);
        std::uint64_t shown = 0, previous = 0;
        for (std::uint64_t time : c.times) {
            shown = pacer.OnDisplayFrame(time);
            ASSERT_GE(shown, previous) << c.what;
            previous = shown;
        }
        EXPECT_FALSE(pacer.frames_per_refresh().has_value()) << c.what;
        double seconds = double(c.times.back() - c.times.front()) / 1e9;
        double rate = double(shown) / seconds;
        EXPECT_NEAR(rate, timing::kRefreshHz, timing::kRefreshHz / 100) << c.what;
    }
}

TEST(Pacing, AChangeOfDisplayGoesOnFromTheRefreshReached) {
    Pacer pacer(PaceMode::kDisplay);
    std::uint64_t previous = 0, t = 1'000'000'000;
    for (int i = 0; i < 400; ++i) {
        double hz = i < 200 ? 60 : 144;
        t += std::uint64_t(1e9 / hz);
        std::uint64_t shown = pacer.OnDisplayFrame(t);
        ASSERT_GE(shown, previous) << i;
        // Before the first rate is known, exact time at 60 Hz skips one
        // refresh in six; from then on none is skipped, across the change.
        if (i >= 15) {
            ASSERT_LE(shown - previous, 1u) << i;
        }
        previous = shown;
    }
    EXPECT_EQ(pacer.frames_per_refresh(), 2);
}

}  // namespace
}  // namespace vague::host
