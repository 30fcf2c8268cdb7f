#pragma once
// Pacing: how a host that presents at its display's rate moves the
// machine's refreshes, without SDL or a browser (the page and the window
// give it the times of the frames they present).
//
// - display: the machine advances one refresh every N display frames, N the
//   whole number of display frames nearest one refresh of 70.086 Hz (60 Hz
//   gives 1, 120 and 144 Hz give 2), so that every refresh is shown for the
//   same time; the machine then runs at the display's rate over N.
// - exact: the machine keeps its 70.086 Hz on the real clock and the host
//   shows the newest refresh at each display frame.
// Where the display's rate is unknown (too few frames yet, or frames too
// uneven to tell a rate), display pacing is exact pacing.

#include <cstdint>
#include <deque>
#include <optional>

namespace vague::host {

enum class PaceMode { kDisplay, kExact };

// The display frames a refresh is shown for at `display_hz`; none when the
// rate is unknown (0 or less).
std::optional<int> DisplayFramesPerRefresh(double display_hz);

// The display's rate from the times of its frames: the median of the last
// intervals, once there are enough of them and most agree with it.
class DisplayRate {
  public:
    void Frame(std::uint64_t ns);
    // 0 while unknown.
    double hz() const { return hz_; }

  private:
    std::optional<std::uint64_t> last_ns_;
    std::deque<std::uint64_t> intervals_;
    double hz_ = 0;
};

// At each display frame, the refresh the machine should have reached.
class Pacer {
  public:
    explicit Pacer(PaceMode mode) : mode_(mode) {}

    // A display frame presented at `ns` (any clock that only goes
    // forward): the machine's refresh to show now, counted from the first
    // frame's.
    std::uint64_t OnDisplayFrame(std::uint64_t ns);

    // The frames a refresh is shown for now; none while on exact time.
    std::optional<int> frames_per_refresh() const { return per_refresh_; }
    // The display's rate as measured, 0 while unknown.
    double display_hz() const { return rate_.hz(); }

  private:
    PaceMode mode_;
    DisplayRate rate_;
    std::optional<std::uint64_t> start_ns_;
    // Exact time from `base_ns`, starting at refresh `base_refresh`.
    std::uint64_t base_ns_ = 0;
    std::uint64_t base_refresh_ = 0;
    // Display pacing: display frames counted since `base_refresh`.
    std::optional<int> per_refresh_;
    std::uint64_t frames_ = 0;
    std::uint64_t refresh_ = 0;
};

}  // namespace vague::host
