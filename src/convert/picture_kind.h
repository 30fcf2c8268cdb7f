#pragma once
// PictureKind: what a file is, from its first bytes alone (no library), so
// that the program can tell a user who gave it a photo what the photo is
// and how to convert it. Knows the formats the converter reads and a few
// more that users meet; anything else is unknown.

#include <span>
#include <string>

namespace vague::convert {

struct PictureKind {
    const char* name = nullptr;  // "JPEG", "PNG" ...; nullptr when unknown
    bool convertible = false;    // the converter reads it
};

PictureKind DetectPictureKind(std::span<const unsigned char> head);

// The first bytes of the file at `path` (at most 128, a PCX header); empty when it cannot
// be read or is no regular file.
std::string ReadFileHead(const std::string& path);

}  // namespace vague::convert
