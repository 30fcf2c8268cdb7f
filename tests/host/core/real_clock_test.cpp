// The real-time clock of the window and terminal hosts: a program polling
// the retrace bit sees every retrace even when its sleeps wake up late, and
// the machine's time keeps up with real time.
#include <gtest/gtest.h>

#include <random>

#include "gfx/mode13.h"
#include "host/core/real_clock.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace vague::host {
namespace {

std::uint64_t fake_now_ns = 0;
std::uint64_t FakeNow() {
    return fake_now_ns;
}

// A host whose sleeps wake up late by a random delay, as an OS timer does.
class LateHost : public MachineHost {
  public:
    explicit LateHost(std::int64_t max_delay_ns) : max_delay_ns_(max_delay_ns) {}
    std::uint64_t NowDots() override { return clock.NowDots(); }
    void WaitUntil(std::uint64_t dots) override {
        if (++waits > 1'000'000)
            throw std::runtime_error("the program waits for ever");
        std::uint64_t wake = clock.WakeNs(dots);
        if (wake > clock.RealNs())
            fake_now_ns += wake - clock.RealNs();
        fake_now_ns += random() % std::uint64_t(max_delay_ns_ + 1);
        clock.Arrived(dots);
    }
    void KeyboardService(bool) override {}

    RealClock clock{FakeNow};
    std::mt19937_64 random{1};
    std::int64_t max_delay_ns_;
    long waits = 0;
};

TEST(RealClock, EveryRetraceIsSeenWhateverTheWakeUpDelayAndTimeKeepsUp) {
    struct Case {
        const char* name;
        std::int64_t max_delay_ns;
        std::int64_t work_ns;  // the program's own time per frame
    };
    const Case cases[] = {
        {"punctual timer", 0, 200'000},
        {"typical timer slack", 60'000, 300'000},
        {"late by up to a millisecond", 1'000'000, 300'000},
        {"late by up to 5 ms, heavy work", 5'000'000, 6'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_now_ns = 1'000'000'000;
        LateHost host(c.max_delay_ns);
        Machine machine({}, host);
        pc::Bind(&machine);
        const int frames = 2000;
        std::uint64_t previous = 0;
        for (int i = 0; i < frames; ++i) {
            mode13::WaitRetrace();
            std::uint64_t now = host.clock.NowDots();
            ASSERT_TRUE(timing::InRetrace(now)) << "frame " << i;
            ASSERT_GT(timing::RefreshIndex(now), timing::RefreshIndex(previous)) << "frame " << i;
            previous = now;
            fake_now_ns += c.work_ns;
        }
        pc::Bind(nullptr);
        // The machine's time is behind real time by at most one wake-up delay.
        double real_dots = double(host.clock.RealNs()) * double(timing::kDotClockHz) / 1e9;
        double lag_ns =
            (real_dots - double(host.clock.NowDots())) * 1e9 / double(timing::kDotClockHz);
        EXPECT_GE(lag_ns, -1.0);
        EXPECT_LE(lag_ns, double(c.max_delay_ns) + 1000.0);
        // No frames lost to drift: every refresh was shown when the work fits in one.
        if (c.work_ns + c.max_delay_ns < 14'000'000) {
            EXPECT_LE(timing::RefreshIndex(previous), std::uint64_t(frames + 1));
        }
    }
}

}  // namespace
}  // namespace vague::host
