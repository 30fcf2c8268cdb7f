#pragma once
// The machine's clock on real time, for hosts that show the virtual PC to a
// person (and for the real-clock benchmark of the headless host).
//
// Machine time is real time since the start, minus a lag. A sleep can end
// late; a wake-up 64 us late would miss a whole vertical retrace (2 lines of
// 449), and the program's retrace wait would lose a frame, or never see a
// retrace at all. So after each wait the clock puts machine time at most
// half-way into the period that the wait was for (until the next change of
// the retrace bit): a late wake into the short retrace adds to the lag, and
// the next wait into the long display period takes it back. Machine time
// never goes backwards, and the refreshes keep the real 70.086 Hz on average.
//
// A host that sleeps in a wait of its own (the terminal host's ppoll on its
// input) asks for WakeNs and calls Arrived when it has slept that long;
// WaitUntil does both with a plain sleep.

#include <cstdint>

namespace vague::host {

class RealClock {
  public:
    using NowFunction = std::uint64_t (*)();  // nanoseconds of a monotonic clock
    explicit RealClock(NowFunction now = MonotonicNs);

    std::uint64_t NowDots() const;
    // Real nanoseconds since the start.
    std::uint64_t RealNs() const;
    // Sleeps (never spins) until machine time reaches `dots`. Only with the
    // default clock, which is the one it sleeps on.
    void WaitUntil(std::uint64_t dots);

    // The real time (ns since the start) until which a wait for `dots`
    // sleeps, and the step after it: machine time is then at least `dots`.
    std::uint64_t WakeNs(std::uint64_t dots) const;
    void Arrived(std::uint64_t dots);
    // The real time (ns since the start) at which machine time reaches
    // `dots` at the present lag (now when it has); UINT64_MAX at the most.
    std::uint64_t RealNsAt(std::uint64_t dots) const;

    static std::uint64_t MonotonicNs();

  private:
    std::uint64_t RealDots() const;
    NowFunction now_;
    std::uint64_t start_ns_ = 0;
    std::uint64_t lag_dots_ = 0;
};

}  // namespace vague::host
