#pragma once
// What --record=FILE writes, chosen by the file's extension (in any case):
// .png and .apng an animated PNG, .gif a GIF, .y4m (or "-", standard
// output) a YUV4MPEG2 stream, .mp4, .webm and .mkv a video that an
// installed ffmpeg encodes from that stream. Any other name is refused
// when the command line is read.

#include <optional>
#include <string>
#include <string_view>

namespace vague::record {

enum class Format { kApng, kGif, kY4m, kMp4, kWebm, kMkv };

// The format of `path`, or nothing for an unknown extension.
std::optional<Format> FormatOf(std::string_view path);

// Formats that ffmpeg encodes.
constexpr bool NeedsFfmpeg(Format format) {
    return format == Format::kMp4 || format == Format::kWebm || format == Format::kMkv;
}
// Formats without a pixel aspect field: their frames are scaled to 4:3.
constexpr bool ScalesFrames(Format format) {
    return format == Format::kApng || format == Format::kGif;
}

// Whether this build writes GIF (giflib was found when it was configured).
bool GifSupported();

// The path of the executable `name` that posix_spawnp would start: found
// in PATH, or in the system's default path (confstr's _CS_PATH) when PATH
// is not set; "" when there is none.
std::string FindInPath(std::string_view name);

}  // namespace vague::record
