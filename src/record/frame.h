#pragma once
// One refresh of mode 13h as the recorder keeps it: the screen's captured
// frame (its pixels through the DAC's pixel mask, the DAC's 256 colours as
// 8-bit RGB in `palette`, the way the snapshots widen them). Frames are
// shared: a refresh that shows what the previous one showed holds the same
// frame.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/core/video_view.h"

namespace vague::record {

constexpr int kNativeWidth = 320;
constexpr int kNativeHeight = 200;
constexpr std::size_t kPixels = std::size_t(kNativeWidth) * kNativeHeight;

using Frame = host::CapturedFrame;
using FramePtr = std::shared_ptr<const Frame>;

// A failure of the recording: its message is the whole text after
// "vague: ", its status the process's exit status.
struct RecordError {
    std::string message;
    int exit_code = 74;
};

}  // namespace vague::record
