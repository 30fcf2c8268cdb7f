#include "record/format.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace vague::record {

std::optional<Format> FormatOf(std::string_view path) {
    if (path == "-")
        return Format::kY4m;
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::string extension;
    for (char c : name.substr(dot + 1))
        extension += char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "png" || extension == "apng")
        return Format::kApng;
    if (extension == "gif")
        return Format::kGif;
    if (extension == "webp")
        return Format::kWebp;
    if (extension == "y4m")
        return Format::kY4m;
    if (extension == "mp4")
        return Format::kMp4;
    if (extension == "webm")
        return Format::kWebm;
    if (extension == "mkv")
        return Format::kMkv;
    return std::nullopt;
}

bool GifSupported() {
#ifdef VAGUE_HAVE_GIF
    return true;
#else
    return false;
#endif
}

bool WebpSupported() {
#ifdef VAGUE_HAVE_WEBP
    return true;
#else
    return false;
#endif
}

std::string FindInPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.find('/') != std::string_view::npos)
        return "";
    std::string_view rest = path;
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // An empty entry means the current folder.
        std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + std::string(name);
        struct stat st;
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
