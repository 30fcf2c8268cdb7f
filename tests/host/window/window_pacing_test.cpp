// The window's pacing on a fake clock: presents that wait for the blank of
// a display of 60, 75, 120 or 144 Hz, or of unknown rate, and the refresh
// the machine is in at each of them and between them.
#include "host/window/window_pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace vague::host {
namespace {

constexpr std::uint64_t kStartNs = 5'000'000'000;  // the machine clock's start

// The present times of a display at `hz`, up to 0.2 ms of jitter.
std::uint64_t PresentNs(double hz, int i) {
    std::uint32_t seed = 12345u + std::uint32_t(i) * 2654435761u;
    seed = seed * 1103515245 + 12345;
    double jitter = (double(seed >> 16 & 0xFFFF) / 65535.0 - 0.5) * 0.4e6;
    return std::uint64_t(double(kStartNs) + 1e6 + i * 1e9 / hz + jitter);
}

// A machine whose clock reads the pacing, `lag_ns` behind it (the real
// clock's lag after a late wake-up).
struct Machine {
    WindowPacing& pacing;
    std::uint64_t lag_ns = 0;
    std::uint64_t Ns(std::uint64_t real_ns) const {
        return pacing.RunNs(real_ns) - kStartNs - lag_ns;
    }
    std::uint64_t Refresh(std::uint64_t real_ns) const {
        return timing::RefreshIndex(timing::NanosecondsToDots(Ns(real_ns)));
    }
    bool Present(std::uint64_t real_ns) { return pacing.Presented(real_ns, Ns(real_ns)); }
};

TEST(WindowPacing, DisplayPacingShowsEveryRefreshForNFrames) {
    const struct {
        double hz;
        int per_refresh;
        std::uint64_t lag_ns;
        const char* title;
    } cases[] = {
        {60, 1, 0, "paced to the display, 60 Hz"},
        {75, 1, 0, "paced to the display, 75 Hz"},
        {120, 2, 0, "paced to the display, 120 Hz (60 refreshes a second)"},
        {144, 2, 0, "paced to the display, 144 Hz (72 refreshes a second)"},
        // Behind the pacing by more than its margin, the machine still
        // moves on at every N-th present.
        {60, 1, 300'000, "paced to the display, 60 Hz"},
        {144, 2, 300'000, "paced to the display, 144 Hz (72 refreshes a second)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        WindowPacing pacing(PaceMode::kDisplay);
        pacing.SetDisplayRate(c.hz);
        Machine machine{pacing, c.lag_ns};
        EXPECT_EQ(pacing.Describe(), "70.086 Hz");
        int i = 0;
        bool changed = false;
        for (; i < 40; ++i)
            changed = machine.Present(PresentNs(c.hz, i)) || changed;
        EXPECT_TRUE(changed);
        ASSERT_EQ(pacing.frames_per_refresh(), c.per_refresh);
        EXPECT_EQ(pacing.Describe(), c.title);
        // From a present that starts a refresh on: the refresh at each
        // present and half-way to the next, and the machine's time never
        // going back.
        for (std::uint64_t before = machine.Refresh(PresentNs(c.hz, i)); i < 60; ++i) {
            machine.Present(PresentNs(c.hz, i));
            if (machine.Refresh(PresentNs(c.hz, i)) != before)
                break;
        }
        ASSERT_LT(i, 60);
        const std::uint64_t first = machine.Refresh(PresentNs(c.hz, i));
        std::uint64_t last_ns = machine.Ns(PresentNs(c.hz, i));
        for (int k = 1; k <= 600; ++k) {
            std::uint64_t at = PresentNs(c.hz, i + k);
            std::uint64_t between = (PresentNs(c.hz, i + k - 1) + at) / 2;
            std::uint64_t before = first + std::uint64_t((k - 1) / c.per_refresh);
            ASSERT_EQ(machine.Refresh(between), before) << "between presents " << k;
            ASSERT_GE(machine.Ns(between), last_ns);
            machine.Present(at);
            ASSERT_EQ(machine.Refresh(at), first + std::uint64_t(k / c.per_refresh))
                << "present " << k;
            last_ns = machine.Ns(at);
        }
    }
}

TEST(WindowPacing, ExactTimeWhereTheDisplayCannotPace) {
    const struct {
        const char* name;
        PaceMode mode;
        double mode_hz;     // what SDL's display mode says
        double present_hz;  // the rate the presents come at (0: uneven)
    } cases[] = {
        {"exact asked for", PaceMode::kExact, 60, 60},
        {"a rate of 0, as on a virtual X server", PaceMode::kDisplay, 0, 60},
        {"presents that do not wait for the blank", PaceMode::kDisplay, 60, 500},
        {"presents at half the mode's rate", PaceMode::kDisplay, 60, 30},
        {"uneven presents", PaceMode::kDisplay, 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowPacing pacing(c.mode);
        pacing.SetDisplayRate(c.mode_hz);
        Machine machine{pacing};
        std::uint64_t t = kStartNs;
        for (int i = 0; i < 200; ++i) {
            t = c.present_hz > 0 ? PresentNs(c.present_hz, i) : t + 1'000'000 * (1 + i % 7 * 5);
            EXPECT_FALSE(machine.Present(t));
            ASSERT_EQ(pacing.RunNs(t), t);
            ASSERT_EQ(pacing.RealNsAt(t + 1000), t + 1000);
        }
        EXPECT_EQ(pacing.frames_per_refresh(), std::nullopt);
        EXPECT_EQ(pacing.Describe(), "70.086 Hz");
    }
}

// Presents that stop waiting for the blank (a window that is hidden, a
// display that changed) put the machine back on real time, going on from
// the time it reached; and while the pacing holds it, the time it waits for
// comes with a present only.
TEST(WindowPacing, BackToExactTimeWithoutAJumpAndHeldUntilAPresent) {
    WindowPacing pacing(PaceMode::kDisplay);
    pacing.SetDisplayRate(60);
    Machine machine{pacing};
    int i = 0;
    for (; i < 40; ++i)
        machine.Present(PresentNs(60, i));
    ASSERT_EQ(pacing.frames_per_refresh(), 1);
    std::uint64_t at = PresentNs(60, i - 1);
    std::uint64_t held = pacing.RunNs(at + 40'000'000);
    EXPECT_EQ(pacing.RunNs(at + 80'000'000), held) << "held short of the next refresh";
    EXPECT_EQ(pacing.RealNsAt(held + 1), std::nullopt);
    auto soon = pacing.RealNsAt(held - 1'000'000);
    ASSERT_TRUE(soon.has_value());
    EXPECT_GE(pacing.RunNs(*soon), held - 1'000'000);
    EXPECT_LT(*soon, at + 17'000'000);

    std::uint64_t t = at, last = machine.Ns(at);
    bool changed = false;
    for (int k = 0; k < 60; ++k) {
        t += 2'000'000;  // no longer paced
        changed = machine.Present(t) || changed;
        ASSERT_GE(machine.Ns(t), last);
        last = machine.Ns(t);
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(pacing.frames_per_refresh(), std::nullopt);
    EXPECT_EQ(pacing.Describe(), "70.086 Hz");
    EXPECT_EQ(pacing.RunNs(t + 1'000'000) - pacing.RunNs(t), 1'000'000u) << "real time again";
}

}  // namespace
}  // namespace vague::host
