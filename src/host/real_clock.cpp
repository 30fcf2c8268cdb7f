#include "host/real_clock.h"

#include <algorithm>
#include <chrono>

#include "platform/machine.h"

namespace vague::host {

namespace {
// How close to the next retrace the clock may catch up after a wait into the
// display period: more than any wake-up delay worth the name.
constexpr std::int64_t kCatchUpMarginNs = 500'000;
}  // namespace

std::int64_t RealClock::SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RealClock::RealClock(NowFunction now) : now_(now) {
    Restart();
}

void RealClock::Restart() {
    start_ns_ = now_();
    lag_ns_ = 0;
}

std::int64_t RealClock::RealNs() const {
    return now_() - start_ns_;
}

std::uint64_t RealClock::NowDots() const {
    return timing::NanosecondsToDots(std::uint64_t(std::max<std::int64_t>(0, RealNs() - lag_ns_)));
}

std::int64_t RealClock::WakeNs(std::uint64_t dots) const {
    // Real time, not the lagging machine time: a lag left from the previous
    // wait is made up here.
    return std::int64_t(timing::DotsToNanoseconds(dots));
}

void RealClock::Arrived(std::uint64_t dots) {
    std::int64_t real = RealNs();
    std::int64_t target = std::int64_t(timing::DotsToNanoseconds(dots));
    if (real < target)
        real = target;  // woke early (should not happen): count as on time
    if (timing::InRetrace(dots)) {
        lag_ns_ = real - target;
        return;
    }
    std::int64_t next_retrace =
        std::int64_t(timing::DotsToNanoseconds(timing::NextRetraceChange(dots)));
    std::int64_t limit = std::max(target, next_retrace - kCatchUpMarginNs);
    lag_ns_ = std::max<std::int64_t>(0, real - limit);
}

}  // namespace vague::host
