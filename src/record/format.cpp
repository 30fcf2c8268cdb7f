/*
 * Holds the table of output formats and the lookups over it, by format and by the extension of a
 * path. Optional encoders enter the table through constants set by the build's macros, so the
 * lookups need no conditions of their own. FindInPath stands apart from the table and searches the
 * folders of PATH for a program.
 */
#include "record/format.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "record/encoder.h"

namespace vague::record {

namespace {

// Must be lower case: FormatOf lowers the path's extension before it compares.
constexpr std::string_view kApngExtensions[] = {"png", "apng"};
constexpr std::string_view kGifExtensions[] = {"gif"};
constexpr std::string_view kWebpExtensions[] = {"webp"};
constexpr std::string_view kY4mExtensions[] = {"y4m"};
constexpr std::string_view kMp4Extensions[] = {"mp4"};
constexpr std::string_view kWebmExtensions[] = {"webm"};
constexpr std::string_view kMkvExtensions[] = {"mkv"};

#ifdef VAGUE_HAVE_GIF
constexpr bool kHaveGif = true;
constexpr auto kMakeGif = MakeGifEncoder;
#else
constexpr bool kHaveGif = false;
// A null maker keeps the table free of a reference to a function this build may not link. Check
// `built` before calling `make`.
std::unique_ptr<Encoder> (*const kMakeGif)(const EncoderSettings&) = nullptr;
#endif
#ifdef VAGUE_HAVE_WEBP
constexpr bool kHaveWebp = true;
constexpr auto kMakeWebp = MakeWebpEncoder;
#else
constexpr bool kHaveWebp = false;
std::unique_ptr<Encoder> (*const kMakeWebp)(const EncoderSettings&) = nullptr;
#endif

// The order shows in Formats and ExtensionList, and the first row is what InfoOf falls back to.
const FormatInfo kFormats[] = {
    {Format::kApng, kApngExtensions, "animated PNG", true, "", true, "", MakeApngEncoder},
    {Format::kGif, kGifExtensions, "GIF", true, "", kHaveGif, "giflib", kMakeGif},
    {Format::kWebp, kWebpExtensions, "animated WebP", true, "", kHaveWebp, "libwebp", kMakeWebp},
    {Format::kY4m, kY4mExtensions, "YUV4MPEG2", false, "", true, "", MakeY4mEncoder},
    {Format::kMp4, kMp4Extensions, "H.264 in MP4", true, "ffmpeg", true, "", MakeVideoEncoder},
    {Format::kWebm, kWebmExtensions, "VP9 in WebM", true, "ffmpeg", true, "", MakeVideoEncoder},
    {Format::kMkv, kMkvExtensions, "H.264 in Matroska", true, "ffmpeg", true, "", MakeVideoEncoder},
};

}  // namespace

std::span<const FormatInfo> Formats() {
    return kFormats;
}

const FormatInfo& InfoOf(Format format) {
    for (const FormatInfo& info : kFormats) {
        if (info.format == format)
            return info;
    }
    // Reached just for a value without a row, so a new Format needs its row in the table.
    return kFormats[0];
}

std::optional<Format> FormatOf(std::string_view path) {
    if (path == "-")
        return Format::kY4m;
    // Looks at the last path component alone, so the dot in "out.d/clip" does not count. A name
    // like ".gif" has no extension, and "clip." has an empty one that matches no row.
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::string extension;
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes outside ASCII.
    for (char c : name.substr(dot + 1))
        extension += char(std::tolower(static_cast<unsigned char>(c)));
    for (const FormatInfo& info : kFormats) {
        for (std::string_view e : info.extensions) {
            if (extension == e)
                return info.format;
        }
    }
    return std::nullopt;
}

std::string ExtensionList() {
    std::string list;
    for (const FormatInfo& info : kFormats) {
        for (std::string_view e : info.extensions) {
            list += list.empty() ? "." : ", .";
            list += e;
        }
    }
    return list;
}

std::string FindInPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos)
        return "";
    // The search posix_spawnp makes: PATH, or the system's default path when
    // PATH is not set at all (an empty PATH is the current folder).
    std::string default_path;
    // May later point into default_path, which is therefore declared outside the block and must
    // not change during the search.
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
        if (size > 0) {
            default_path.resize(size);
            ::confstr(_CS_PATH, default_path.data(), size);
            // confstr counts the terminating null in its size, so it is cut off here.
            default_path.resize(size - 1);
        }
        if (default_path.empty())
            default_path = "/bin:/usr/bin";
        path = default_path.c_str();
    }
    std::string_view rest = path;
    // Tests the entry before looking at the colon, so the last one is searched too: "/a::/b" gives
    // /a, the current folder and /b.
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // An empty entry means the current folder.
        std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + std::string(name);
        struct stat st;
        // Folders usually pass the X_OK test as well, hence the check for a regular file. stat
        // follows symbolic links, so a link to a program is found.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return "";
}

}  // namespace vague::record
