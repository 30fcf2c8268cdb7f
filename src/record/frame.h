#pragma once
// One refresh of mode 13h as the recorder keeps it: the 320x200 pixels of
// A000:0000 (through the DAC's pixel mask) and the DAC's 256 colours as
// 8-bit RGB, the way the snapshots widen them. Frames are shared: a
// refresh that shows what the previous one showed holds the same frame.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vague::record {

constexpr int kNativeWidth = 320;
constexpr int kNativeHeight = 200;
constexpr std::size_t kPixels = std::size_t(kNativeWidth) * kNativeHeight;

struct Frame {
    std::array<std::uint8_t, kPixels> pixels;
    std::array<std::uint8_t, 768> palette;  // r, g, b of entry 0, 1, ...
    bool operator==(const Frame&) const = default;
};
using FramePtr = std::shared_ptr<const Frame>;

// A failure of the recording: its message is the whole text after
// "vague: ", its status the process's exit status.
struct RecordError {
    std::string message;
    int exit_code = 74;
};

}  // namespace vague::record
