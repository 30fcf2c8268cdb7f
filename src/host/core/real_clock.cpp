/*
 * Converts a monotonic nanosecond clock into machine dots, counted from construction and held back
 * by a lag. A timed wait sleeps to a deadline that ignores the lag, then recomputes the lag from
 * how late the wake-up was. Sleeping and arriving therefore belong together.
 */
#include "host/core/real_clock.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/machine.h"

namespace vague::host {

std::uint64_t RealClock::MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

RealClock::RealClock(NowFunction now) : now_(now), start_ns_(now()) {
    // Linux lets a sleep of a normal thread end up to 50 us late by default
    // (timer slack), most of a retrace; a slack of 1 ns keeps wake-ups close.
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

std::uint64_t RealClock::RealNs() const {
    return now_() - start_ns_;
}

std::uint64_t RealClock::RealDots() const {
    return timing::NanosecondsToDots(RealNs());
}

std::uint64_t RealClock::NowDots() const {
    return RealDots() - lag_dots_;
}

// Leaves the lag out on purpose: the next wait aims at the unlagged time, which lets machine time
// catch up.
std::uint64_t RealClock::WakeNs(std::uint64_t dots) const {
    return timing::DotsToNanoseconds(dots);
}

std::uint64_t RealClock::RealNsAt(std::uint64_t dots) const {
    std::uint64_t now = NowDots(), real = RealNs();
    if (dots <= now)
        return real;
    // `dots > now` here, so the subtraction cannot wrap; the sum saturates instead of overflowing.
    std::uint64_t ahead = timing::DotsToNanoseconds(dots - now);
    return ahead > UINT64_MAX - real ? UINT64_MAX : real + ahead;
}

void RealClock::Arrived(std::uint64_t dots) {
    std::uint64_t real = std::max(RealDots(), dots);
    std::uint64_t window = timing::NextRetraceChange(dots) - dots;
    // With dots 1000 and a window of 200, real 1300 gives machine 1100 and lag 200; real 1040
    // gives lag 0.
    std::uint64_t machine = std::min(real, dots + window / 2);
    lag_dots_ = real - machine;
}

void RealClock::WaitUntil(std::uint64_t dots) {
    if (NowDots() >= dots)
        return;
    std::uint64_t wake_ns = start_ns_ + WakeNs(dots);
    timespec ts;
    ts.tv_sec = time_t(wake_ns / 1'000'000'000u);
    ts.tv_nsec = long(wake_ns % 1'000'000'000u);
    // The deadline is absolute, so a retry after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    Arrived(dots);
}

}  // namespace vague::host
