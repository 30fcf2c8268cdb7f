#pragma once
// What --record=FILE writes, chosen by the file's extension (in any case):
// .png and .apng an animated PNG, .gif a GIF, .webp an animated WebP,
// .y4m (or "-", standard
// output) a YUV4MPEG2 stream, .mp4, .webm and .mkv a video that an
// installed ffmpeg encodes from that stream. Any other name is refused
// when the command line is read.

#include <optional>
#include <string>
#include <string_view>

namespace vague::record {

enum class Format { kApng, kGif, kWebp, kY4m, kMp4, kWebm, kMkv };

// The format of `path`, or nothing for an unknown extension.
std::optional<Format> FormatOf(std::string_view path);

// Formats that ffmpeg encodes.
constexpr bool NeedsFfmpeg(Format format) {
    return format == Format::kMp4 || format == Format::kWebm || format == Format::kMkv;
}
// Formats of frames with delays, whose size --max-size can lower in steps.
constexpr bool HasFrameDelays(Format format) {
    return format == Format::kApng || format == Format::kGif || format == Format::kWebp;
}

// Whether this build writes GIF (giflib was found when it was configured).
bool GifSupported();
// Whether this build writes WebP (libwebp was found when it was configured).
bool WebpSupported();

// The full path of an executable `name` found in PATH, or "".
std::string FindInPath(std::string_view name);

}  // namespace vague::record
