#pragma once
// The machine's clock for hosts that run on real time (the window and the
// terminal).
//
// The machine's time follows the real clock, but a wait that ends inside a
// vertical retrace must end inside it: the retrace lasts 63.6 us, and a
// sleep that wakes up late by more than that (timer slack, a busy system)
// would otherwise miss it, and a program polling the retrace bit would wait
// for a retrace it never sees. So when a wait for a time inside a retrace
// wakes up late, the machine's clock is set back by the delay, to exactly
// that time; at the next wait into the display period, which lasts 14 ms,
// it catches up with the real clock again as far as it can without skipping
// the next retrace. The clock thus never drifts from real time by more than
// one wake-up delay, and never runs ahead of it.

#include <cstdint>

namespace vague::host {

class RealClock {
  public:
    using NowFunction = std::int64_t (*)();  // nanoseconds of a monotonic clock
    explicit RealClock(NowFunction now = SteadyNowNs);

    // Starts the machine's time at 0 now.
    void Restart();
    // Real nanoseconds since the start.
    std::int64_t RealNs() const;
    // The machine's time in dots.
    std::uint64_t NowDots() const;
    // The real time (ns since the start) until which a wait for `dots` sleeps.
    std::int64_t WakeNs(std::uint64_t dots) const;
    // A wait for `dots` has slept until WakeNs(dots) or later: from now on
    // NowDots() is at least `dots`, and exactly `dots` when it is in a retrace.
    void Arrived(std::uint64_t dots);

    static std::int64_t SteadyNowNs();

  private:
    NowFunction now_;
    std::int64_t start_ns_ = 0;
    std::int64_t lag_ns_ = 0;  // how far the machine's time is behind real time
};

}  // namespace vague::host
