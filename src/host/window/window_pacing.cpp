#include "host/window/window_pacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/machine.h"

namespace vague::host {

namespace {

// How far from the start of a refresh the clock is put (after it) or held
// (before the next), so that a reading a few microseconds off cannot put
// the machine in the wrong refresh.
constexpr std::uint64_t kMarginNs = 50'000;

std::uint64_t RefreshStartNs(std::uint64_t refresh) {
    return timing::DotsToNanoseconds(refresh * timing::kDotsPerFrame);
}

}  // namespace

std::uint64_t WindowPacing::RunNs(std::uint64_t real_ns) const {
    if (!on_)
        return std::uint64_t(std::int64_t(real_ns) + offset_ns_);
    double elapsed = double(real_ns - std::min(real_ns, anchor_real_ns_)) * scale_;
    return std::min(limit_run_ns_, anchor_run_ns_ + std::uint64_t(elapsed));
}

std::optional<std::uint64_t> WindowPacing::RealNsAt(std::uint64_t run_ns) const {
    if (!on_)
        return std::uint64_t(std::int64_t(run_ns) - offset_ns_);
    if (run_ns > limit_run_ns_)
        return std::nullopt;
    if (run_ns <= anchor_run_ns_)
        return anchor_real_ns_;
    return anchor_real_ns_ + std::uint64_t(std::ceil(double(run_ns - anchor_run_ns_) / scale_));
}

bool WindowPacing::Presented(std::uint64_t real_ns, std::uint64_t machine_ns) {
    rate_.Frame(real_ns);
    const double hz = rate_.hz();
    // A present far sooner than a display frame after the last did not wait
    // for a blank: it moves nothing on (and the rate soon says so).
    const bool too_soon = on_ && hz > 0 && double(real_ns - last_present_ns_) < 0.5e9 / hz;
    last_present_ns_ = real_ns;
    std::optional<int> per_refresh;
    if (mode_ == PaceMode::kDisplay && mode_hz_ > 0 && hz > 0 &&
        std::abs(hz - mode_hz_) <= mode_hz_ / 10)
        per_refresh = DisplayFramesPerRefresh(hz);
    const std::uint64_t run_now = RunNs(real_ns);
    const bool was_on = on_;
    if (!per_refresh) {
        // Back on real time, from the time reached.
        if (on_)
            offset_ns_ = std::int64_t(run_now) - std::int64_t(real_ns);
        on_ = false;
        return was_on;
    }
    const bool changed = !on_ || per_refresh != per_refresh_;
    per_refresh_ = per_refresh;
    if (too_soon && !changed)
        return false;
    if (!on_) {
        on_ = true;
        frames_ = 0;
    } else if (++frames_ < std::uint64_t(*per_refresh)) {
        return changed;
    } else {
        frames_ = 0;
    }
    // The refresh after the one the machine reached: a machine that fell
    // behind goes on from where it is, never in a burst. The clock's
    // reading runs ahead of the machine's time by the machine clock's start
    // and lag.
    const std::uint64_t refresh = timing::RefreshIndex(timing::NanosecondsToDots(machine_ns)) + 1;
    const std::uint64_t ahead = run_now - std::min(run_now, machine_ns);
    anchor_real_ns_ = real_ns;
    anchor_run_ns_ = std::max(run_now, ahead + RefreshStartNs(refresh) + kMarginNs);
    limit_run_ns_ = std::max(anchor_run_ns_, ahead + RefreshStartNs(refresh + 1) - kMarginNs);
    scale_ = hz / *per_refresh / timing::kRefreshHz;
    return changed;
}

std::string WindowPacing::Describe() const {
    if (!frames_per_refresh()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f Hz", timing::kRefreshHz);
        return text;
    }
    std::string text = "paced to the display, " + std::to_string(std::lround(mode_hz_)) + " Hz";
    if (*per_refresh_ > 1)
        text +=
            " (" + std::to_string(std::lround(mode_hz_ / *per_refresh_)) + " refreshes a second)";
    return text;
}

}  // namespace vague::host
