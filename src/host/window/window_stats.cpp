/*
 * Follows each keystroke through two queues until it becomes a latency, and counts graphics frames
 * for a rate. Typed fills the first queue, Taken moves entries to the second tagged with the
 * refresh, and Frame turns those of earlier refreshes into latencies. Report only formats what has
 * accumulated.
 */
#include "host/window/window_stats.h"

#include <algorithm>
#include <cstdio>

#include "platform/machine.h"

namespace vague::host {

void WindowStats::Typed(std::uint64_t real_ns) {
    typed_at_.push_back(real_ns);
}

void WindowStats::Taken(std::size_t in_buffer, std::uint64_t refresh) {
    // Keys leave in arrival order, so the surplus is the oldest: with three queued and in_buffer
    // 1, the first two move on.
    while (typed_at_.size() > in_buffer) {
        taken_.push_back({typed_at_.front(), refresh});
        typed_at_.pop_front();
    }
}

void WindowStats::Frame(bool graphics, std::uint64_t refresh, std::uint64_t real_ns) {
    if (refresh == last_counted_refresh_)
        return;
    last_counted_refresh_ = refresh;
    // Strictly earlier: a key taken in refresh 7 is measured by a frame of refresh 8, not by one
    // of 7.
    while (!taken_.empty() && taken_.front().refresh < refresh) {
        latencies_ns_.push_back(real_ns - taken_.front().typed_at);
        taken_.pop_front();
    }
    if (!graphics)
        return;
    if (frames_ == 0)
        first_frame_ns_ = real_ns;
    last_frame_ns_ = real_ns;
    ++frames_;
}

std::string WindowStats::Report() const {
    char line[160];
    double seconds = double(last_frame_ns_ - first_frame_ns_) / 1e9;
    // Frames bound intervals, so 61 frames over one second give 60 per second; a single frame
    // gives 0.
    double fps = frames_ > 1 && seconds > 0 ? double(frames_ - 1) / seconds : 0;
    std::snprintf(line, sizeof line, "window: %llu frames in %.3f s, %.3f per second\n",
                  static_cast<unsigned long long>(frames_), seconds, fps);
    std::string report = line;
    if (!latencies_ns_.empty()) {
        double sum = 0, max = 0;
        for (std::uint64_t d : latencies_ns_) {
            double ms = double(d) / 1e6;
            sum += ms;
            max = std::max(max, ms);
        }
        double refresh_ms = 1000.0 / timing::kRefreshHz;
        double mean = sum / double(latencies_ns_.size());
        std::snprintf(line, sizeof line,
                      "window: key to frame: %zu keys, mean %.2f ms (%.2f refreshes), "
                      "max %.2f ms\n",
                      latencies_ns_.size(), mean, mean / refresh_ms, max);
        report += line;
    }
    return report;
}

}  // namespace vague::host
