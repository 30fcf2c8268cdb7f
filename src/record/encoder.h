#pragma once
// The recorder's formats behind one interface. An encoder receives every
// recorded refresh in order, as runs: `refreshes` consecutive refreshes
// that all showed `frame`. It writes into its Output as it goes and
// completes the file in Finish. Every failure is a RecordError.

#include <cstdint>
#include <memory>
#include <string>

#include "record/format.h"
#include "record/frame.h"

namespace vague::record {

struct EncoderSettings {
    std::string path;  // the target, "-" for standard output
    Format format = Format::kApng;
    int width = 640;  // the size of the frames (320x200: the native size)
    int height = 480;
    int stream_fd = 1;       // where "-" goes
    bool real_time = false;  // a host on the real clock: compress faster
    // One frame every `step` refreshes (0: the format's own, 2 for GIF, 1
    // for the others); a frame lasts until the next one.
    int step = 0;
    int quality = 0;            // WebP: 0 lossless, else lossy at this quality (1-100)
    std::uint64_t bitrate = 0;  // videos: 0 a constant quality, else bits a second
};

class Encoder {
  public:
    virtual ~Encoder() = default;
    virtual void Add(const FramePtr& frame, std::uint64_t refreshes) = 0;
    // Completes the file and puts it under its name.
    virtual void Finish() = 0;
    // Leaves nothing under the target's name; never throws.
    virtual void Abort() noexcept = 0;
    // Bytes written so far (the encoded size, for the progress line).
    virtual std::uint64_t bytes() const = 0;
    // After Finish: what the user should know of the file, or "".
    virtual std::string Note() const { return ""; }
};

// Makes the encoder (creating its temporary file); throws RecordError (73
// when the file cannot be made, 69 when ffmpeg cannot be started).
std::unique_ptr<Encoder> MakeEncoder(const EncoderSettings& settings);

std::unique_ptr<Encoder> MakeApngEncoder(const EncoderSettings& settings);
std::unique_ptr<Encoder> MakeGifEncoder(const EncoderSettings& settings);
std::unique_ptr<Encoder> MakeY4mEncoder(const EncoderSettings& settings);
std::unique_ptr<Encoder> MakeVideoEncoder(const EncoderSettings& settings);
std::unique_ptr<Encoder> MakeWebpEncoder(const EncoderSettings& settings);

}  // namespace vague::record
