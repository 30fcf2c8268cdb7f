#pragma once
// The window's pacing, without SDL: the time the machine's clock reads
// (RunLoopSettings::now), from the real clock and the window's presents.
//
// With exact pacing, and with display pacing while the display's rate is
// not confirmed, the machine's time is real time: 70.086 refreshes a second,
// the newest frame shown. Display pacing is in force once the rate of the
// presents (each waits for the display's vertical blank) agrees within a
// tenth with the rate SDL's display mode gives; a display mode of unknown
// rate (0, as a virtual X server reports) or presents that do not wait for
// the blank leave it on exact time. In force, the machine moves on to its
// next refresh at every N-th present (DisplayFramesPerRefresh): its time
// jumps to just after that refresh's start, runs at the display's pace and
// stops just short of the next refresh until the present that allows it,
// so that every refresh is shown for the same N display frames.

#include <cstdint>
#include <optional>
#include <string>

#include "host/core/pacing.h"

namespace vague::host {

class WindowPacing {
  public:
    explicit WindowPacing(PaceMode mode) : mode_(mode) {}

    // The refresh rate of the window's display mode, 0 when unknown or when
    // the presents cannot wait for the display's blank (no vsync).
    void SetDisplayRate(double mode_hz) { mode_hz_ = mode_hz; }

    // The machine clock's reading (ns) at real time `real_ns`; never goes
    // back.
    std::uint64_t RunNs(std::uint64_t real_ns) const;

    // A present waited for the display's blank and returned at `real_ns`,
    // with the machine's time then at `machine_ns` (ns since its clock's
    // start, as the machine sees it). True when the pacing in force changed.
    bool Presented(std::uint64_t real_ns, std::uint64_t machine_ns);

    // The real time at which the clock reads `run_ns`, or none while
    // display pacing holds it short of that (a present moves it on).
    std::optional<std::uint64_t> RealNsAt(std::uint64_t run_ns) const;

    // The display frames a refresh is shown for; none on exact time.
    std::optional<int> frames_per_refresh() const { return on_ ? per_refresh_ : std::nullopt; }
    PaceMode mode() const { return mode_; }
    // The pacing in force, for the window's title: "paced to the display,
    // 60 Hz" or "70.086 Hz".
    std::string Describe() const;

  private:
    PaceMode mode_;
    double mode_hz_ = 0;
    DisplayRate rate_;
    bool on_ = false;
    std::optional<int> per_refresh_;
    std::uint64_t frames_ = 0;    // presents since the refresh began
    std::int64_t offset_ns_ = 0;  // exact time: real time and this
    std::uint64_t last_present_ns_ = 0;
    std::uint64_t anchor_real_ns_ = 0;  // display pacing: the clock reads
    std::uint64_t anchor_run_ns_ = 0;   // `anchor_run_ns_` at `anchor_real_ns_`,
    std::uint64_t limit_run_ns_ = 0;    // goes on at `scale_` and stops at
    double scale_ = 1;                  // `limit_run_ns_`
};

}  // namespace vague::host
