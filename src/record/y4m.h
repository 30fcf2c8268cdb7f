#pragma once
// The YUV4MPEG2 stream at the VGA's exact rate, the fraction
// 25175000:359200 (70.086 Hz). At its native size (320x200) the pixel
// aspect is 5:6, which shows 320x200 at 4:3; at any other size the frames
// are scaled by repeating pixels (scale.h) and the pixels are square.
// Colours are converted with BT.601's matrix to limited range (Y 16-235,
// Cb and Cr 16-240), as the header's XCOLORRANGE says, so ffmpeg and
// players convert them back as they were. The chroma is either whole
// (4:4:4, the exact stream) or one sample for each 2x2 block, the mean of
// its four (4:2:0 centred, "C420jpeg", what H.264 and VP9 encode).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "record/frame.h"
#include "record/output.h"
#include "record/scale.h"

namespace vague::record {

struct Ycbcr {
    std::uint8_t y, cb, cr;
};
Ycbcr Bt601Limited(std::uint8_t r, std::uint8_t g, std::uint8_t b);

struct Y4mLayout {
    int width = kNativeWidth;  // 4:2:0 needs even sides
    int height = kNativeHeight;
    bool chroma_420 = false;
};

std::string Y4mHeader(const Y4mLayout& layout = {});

// Writes the stream's frames into an Output.
class Y4mWriter {
  public:
    explicit Y4mWriter(Output& output, const Y4mLayout& layout = {});
    void Add(const FramePtr& frame, std::uint64_t refreshes);
    // The header alone, once (a stream of no frame still has it).
    void WriteHeader();

  private:
    Output& output_;
    Y4mLayout layout_;
    Scaler scaler_;
    bool header_written_ = false;
    FramePtr last_;
    std::vector<std::uint8_t> scaled_;
    std::string planes_;  // "FRAME\n" and the three planes of `last_`
};

}  // namespace vague::record
