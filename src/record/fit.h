#pragma once
// --max-size: a recording made to fit a number of bytes. The first encode
// runs as the recording goes, with the settings asked for, and keeps the
// frames (each picture once, 64 kB, shared by the refreshes that show it).
// When the file is larger than allowed, the recording is encoded again with
// the fewest changes that the sizes so far predict will fit, in a fixed
// order:
//   APNG, GIF, WebP: smaller 4:3 sizes in whole steps (1280x960, 960x720,
//     640x480, 320x240), then a frame every second, then every third
//     refresh; WebP then lossy at quality 75;
//   videos: a bitrate that the duration allows, then one corrected by the
//     size it gave.
// At most three encodes in all. The file is put under its name only when
// it fits; when even the last try does not, nothing is written and the
// error (73) says the smallest size reached.

#include <cstdint>
#include <memory>

#include "record/encoder.h"

namespace vague::record {

std::unique_ptr<Encoder> MakeFittingEncoder(const EncoderSettings& settings,
                                            std::uint64_t max_bytes);

}  // namespace vague::record
