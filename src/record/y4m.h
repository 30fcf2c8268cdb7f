#pragma once
// The YUV4MPEG2 stream: 320x200, 4:4:4, the VGA's exact rate as the
// fraction 25175000:359200 (70.086 Hz) and the pixel aspect 5:6 that shows
// 320x200 at 4:3. Colours are converted with BT.601's matrix to limited
// range (Y 16-235, Cb and Cr 16-240), as the header's XCOLORRANGE says, so
// ffmpeg and players convert them back as they were.

#include <array>
#include <cstdint>
#include <string>

#include "record/frame.h"
#include "record/output.h"

namespace vague::record {

struct Ycbcr {
    std::uint8_t y, cb, cr;
};
Ycbcr Bt601Limited(std::uint8_t r, std::uint8_t g, std::uint8_t b);

std::string Y4mHeader();

// Writes the stream's frames into an Output.
class Y4mWriter {
  public:
    explicit Y4mWriter(Output& output) : output_(output) {}
    void Add(const FramePtr& frame, std::uint64_t refreshes);
    // The header alone, once (a stream of no frame still has it).
    void WriteHeader();

  private:
    Output& output_;
    bool header_written_ = false;
    FramePtr last_;
    std::string planes_;  // "FRAME\n" and the three planes of `last_`
};

}  // namespace vague::record
