#pragma once
// What --record=FILE writes, chosen by the file's extension (in any case).
// Every format is one row of the table below: its extensions, what it is,
// whether its frames are scaled, the outside program it needs, whether this
// build has it and the encoder that writes it. The command line's parsing,
// its messages and --help read the table, and a test holds the README's
// table of formats to it. "-" (standard output) is a YUV4MPEG2 stream.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vague::record {

enum class Format { kApng, kGif, kWebp, kY4m, kMp4, kWebm, kMkv };

struct EncoderSettings;
class Encoder;

struct FormatInfo {
    Format format;
    std::span<const std::string_view> extensions;  // without the dot, lower case
    std::string_view what;                         // "animated PNG", for --help
    // Scaled by whole pixels to square pixels at 4:3 unless --record-size
    // says otherwise (y4m keeps the exact 320x200 with its 5:6 aspect).
    bool scales = false;
    // The outside program that encodes it ("ffmpeg"), looked up before the
    // run; empty for the formats written here.
    std::string_view tool;
    // Whether this build writes it, and why not ("giflib").
    bool built = true;
    std::string_view built_without;
    // Makes the encoder; throws RecordError.
    std::unique_ptr<Encoder> (*make)(const EncoderSettings&) = nullptr;
};

// Every format, in the order --help names them.
std::span<const FormatInfo> Formats();
const FormatInfo& InfoOf(Format format);

// The format of `path`, or nothing for an unknown extension.
std::optional<Format> FormatOf(std::string_view path);

// ".png/.apng, .gif, ..." for messages.
std::string ExtensionList();

// Formats that an outside program encodes.
inline bool NeedsTool(Format format) {
    return !InfoOf(format).tool.empty();
}
inline bool ScalesFrames(Format format) {
    return InfoOf(format).scales;
}
// Formats of frames with delays, whose size --max-size lowers in steps.
constexpr bool HasFrameDelays(Format format) {
    return format == Format::kApng || format == Format::kGif || format == Format::kWebp;
}

// The path of the executable `name` that posix_spawnp would start: found
// in PATH, or in the system's default path (confstr's _CS_PATH) when PATH
// is not set; "" when there is none.
std::string FindInPath(std::string_view name);

}  // namespace vague::record
