#include "host/core/pacing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/machine.h"

namespace vague::host {

namespace {

// Intervals the rate is taken from, and how many it needs at least.
constexpr std::size_t kIntervals = 31;
constexpr std::size_t kEnoughIntervals = 10;

}  // namespace

std::optional<int> DisplayFramesPerRefresh(double display_hz) {
    if (!(display_hz > 0))
        return std::nullopt;
    return std::max(1, int(std::lround(display_hz / timing::kRefreshHz)));
}

void DisplayRate::Frame(std::uint64_t ns) {
    if (last_ns_ && ns > *last_ns_) {
        intervals_.push_back(ns - *last_ns_);
        if (intervals_.size() > kIntervals)
            intervals_.pop_front();
    }
    last_ns_ = ns;
    hz_ = 0;
    if (intervals_.size() < kEnoughIntervals)
        return;
    std::vector<std::uint64_t> sorted(intervals_.begin(), intervals_.end());
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                     sorted.end());
    const double median = double(sorted[sorted.size() / 2]);
    // Most frames within a tenth of the median: a steady display. A frame
    // dropped now and then (an interval twice as long) does not change it.
    std::size_t agree = 0;
    for (std::uint64_t interval : intervals_)
        agree += std::abs(double(interval) - median) <= median / 10 ? 1 : 0;
    if (agree * 4 >= intervals_.size() * 3 && median > 0)
        hz_ = 1e9 / median;
}

std::uint64_t Pacer::OnDisplayFrame(std::uint64_t ns) {
    if (!start_ns_) {
        start_ns_ = ns;
        base_ns_ = ns;
    }
    rate_.Frame(ns);
    std::optional<int> per_refresh =
        mode_ == PaceMode::kDisplay ? DisplayFramesPerRefresh(rate_.hz()) : std::nullopt;
    if (per_refresh != per_refresh_) {
        // A change of pacing goes on from the refresh reached; into
        // display pacing, this frame shows the next one.
        per_refresh_ = per_refresh;
        base_refresh_ = refresh_ + (per_refresh ? 1 : 0);
        base_ns_ = ns;
        frames_ = 0;
    }
    if (per_refresh_) {
        refresh_ = base_refresh_ + frames_ / std::uint64_t(*per_refresh_);
        ++frames_;
    } else {
        double elapsed = double(ns - base_ns_) / 1e9;
        refresh_ = base_refresh_ + std::uint64_t(elapsed * timing::kRefreshHz);
    }
    return refresh_;
}

}  // namespace vague::host
