#pragma once
// One frame every `step` refreshes, for the formats that store frames with
// delays (APNG, GIF, WebP): the frame shown at refresh k * step stands for
// refreshes k * step to (k + 1) * step - 1, and samples that show the same
// picture are one frame with the summed length. A frame that no sample
// falls on is left out. Runs go in (a frame and the refreshes it was
// shown) and come out the same way, each when the next differs.

#include <cstdint>
#include <utility>

#include "record/frame.h"

namespace vague::record {

class Sampling {
  public:
    explicit Sampling(std::uint64_t step) : step_(step ? step : 1) {}

    template <class Emit>
    void Add(const FramePtr& frame, std::uint64_t refreshes, Emit&& emit) {
        const std::uint64_t sample = (refresh_ + step_ - 1) / step_ * step_;
        if (sample < refresh_ + refreshes &&
            !(pending_ && (pending_ == frame || *pending_ == *frame))) {
            if (pending_)
                emit(pending_, sample - pending_start_);
            pending_ = frame;
            pending_start_ = sample;
        }
        refresh_ += refreshes;
    }
    // The last frame, to the last refresh.
    template <class Emit>
    void Finish(Emit&& emit) {
        if (pending_)
            emit(pending_, refresh_ - pending_start_);
        pending_.reset();
    }

  private:
    std::uint64_t step_;
    std::uint64_t refresh_ = 0;
    FramePtr pending_;
    std::uint64_t pending_start_ = 0;
};

}  // namespace vague::record
