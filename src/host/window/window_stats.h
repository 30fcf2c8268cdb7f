#pragma once
// The window host's figures, printed at the end of a run with
// VAGUE_WINDOW_STATS=1 (the benchmark bench/window_xvfb.sh reads them):
// frames shown per second in mode 13h, and the time from a keystroke's
// arrival in the BIOS buffer to the first frame that shows its effect.
//
// Each keystroke's real arrival time is kept until the program has taken
// it from the buffer; the program draws the next frame after taking a key
// and copies it to the screen at the following retrace, so the first frame
// of a later refresh is its first effect. Times are real nanoseconds; the
// unit reads no clock itself.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vague::host {

class WindowStats {
  public:
    // A keystroke reached the BIOS buffer at `real_ns`.
    void Typed(std::uint64_t real_ns);
    // The buffer holds `in_buffer` keystrokes in refresh `refresh`: the
    // program took those typed before them.
    void Taken(std::size_t in_buffer, std::uint64_t refresh);
    // A frame of refresh `refresh` was shown at `real_ns`.
    void Frame(bool graphics, std::uint64_t refresh, std::uint64_t real_ns);
    // The lines printed at the end.
    std::string Report() const;

    std::uint64_t frames() const { return frames_; }
    const std::vector<std::uint64_t>& latencies_ns() const { return latencies_ns_; }

  private:
    struct TakenKey {
        std::uint64_t typed_at;  // real time, ns
        std::uint64_t refresh;   // in which the program took it
    };
    std::deque<std::uint64_t> typed_at_;
    std::deque<TakenKey> taken_;
    std::uint64_t last_counted_refresh_ = UINT64_MAX;
    std::vector<std::uint64_t> latencies_ns_;
    std::uint64_t frames_ = 0;
    std::uint64_t first_frame_ns_ = 0, last_frame_ns_ = 0;
};

}  // namespace vague::host
