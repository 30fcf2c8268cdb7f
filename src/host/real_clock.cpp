#include "host/real_clock.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/machine.h"

namespace vague::host {

namespace {
std::uint64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}
}  // namespace

RealClock::RealClock() : start_ns_(MonotonicNs()) {
    // Linux lets a sleep of a normal thread end up to 50 us late by default
    // (timer slack), most of a retrace; a slack of 1 ns keeps wake-ups close.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

std::uint64_t RealClock::RealDots() const {
    return timing::NanosecondsToDots(MonotonicNs() - start_ns_);
}

std::uint64_t RealClock::NowDots() const {
    return RealDots() - lag_dots_;
}

void RealClock::WaitUntil(std::uint64_t dots) {
    if (NowDots() >= dots)
        return;
    std::uint64_t wake_ns = start_ns_ + timing::DotsToNanoseconds(dots + lag_dots_);
    timespec ts;
    ts.tv_sec = time_t(wake_ns / 1'000'000'000u);
    ts.tv_nsec = long(wake_ns % 1'000'000'000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    std::uint64_t real = std::max(RealDots(), dots + lag_dots_);
    std::uint64_t window = timing::NextRetraceChange(dots) - dots;
    std::uint64_t machine = std::min(real, dots + window / 2);
    lag_dots_ = real - machine;
}

}  // namespace vague::host
