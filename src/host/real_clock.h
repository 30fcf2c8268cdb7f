#pragma once
// The machine's clock on real time, for hosts that show the virtual PC to a
// person (and for the real-clock benchmark of the headless host).
//
// Machine time is real time since the start, minus a lag. A sleep can end
// late; a wake-up 64 us late would miss a whole vertical retrace (2 lines of
// 449), and the program's retrace wait would lose a frame. So after each
// wait the clock puts machine time at most half-way into the period that
// the wait was for (until the next change of the retrace bit): a late wake
// into the short retrace adds to the lag, and the next wait into the long
// display period takes it back. Machine time never goes backwards, and the
// refreshes keep the real 70.086 Hz on average.

#include <cstdint>

namespace vague::host {

class RealClock {
  public:
    RealClock();
    std::uint64_t NowDots() const;
    // Sleeps (never spins) until machine time reaches `dots`.
    void WaitUntil(std::uint64_t dots);

  private:
    std::uint64_t RealDots() const;
    std::uint64_t start_ns_ = 0;
    std::uint64_t lag_dots_ = 0;
};

}  // namespace vague::host
