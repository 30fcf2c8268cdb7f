#include "convert/picture_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace vague::convert {

namespace {

struct Magic {
    std::size_t offset;
    std::string_view bytes;
    PictureKind kind;
};

using namespace std::string_view_literals;

// Signatures as each format's own documents give them.
const Magic kMagics[] = {
    {0, "\xFF\xD8\xFF"sv, {"JPEG", true}},
    {0, "\x89PNG\r\n\x1A\n"sv, {"PNG", true}},
    {0, "GIF87a"sv, {"GIF", true}},
    {0, "GIF89a"sv, {"GIF", true}},
    {0, "II*\0"sv, {"TIFF", true}},
    {0, "MM\0*"sv, {"TIFF", true}},
    {0, "BM"sv, {"BMP", true}},
    {4, "ftypavif"sv, {"AVIF", false}},
    {4, "ftypheic"sv, {"HEIF", false}},
    {4, "ftypmif1"sv, {"HEIF", false}},
    {0, "\xFF\x0A"sv, {"JPEG XL", false}},
    {0, "\0\0\0\x0CJXL "sv, {"JPEG XL", false}},
    {0, "8BPS"sv, {"Photoshop", false}},
    {0, "%PDF"sv, {"PDF", false}},
    {0, "\0\0\1\0"sv, {"Windows icon", false}},
    {0, "qoif"sv, {"QOI", false}},
};

bool Matches(std::span<const unsigned char> head, const Magic& m) {
    if (head.size() < m.offset + m.bytes.size())
        return false;
    return std::memcmp(head.data() + m.offset, m.bytes.data(), m.bytes.size()) == 0;
}

// Netpbm: "P1" to "P7" and a blank after it.
bool IsNetpbm(std::span<const unsigned char> head) {
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
           (head[2] == ' ' || head[2] == '\n' || head[2] == '\r' || head[2] == '\t');
}

}  // namespace

PictureKind DetectPictureKind(std::span<const unsigned char> head) {
    // A PCX is a ZSoft byte, a known version and encoding 0 or 1; one byte
    // alone would call any file starting with a line feed a picture.
    if (head.size() >= 4 && head[0] == 0x0A && (head[1] <= 5 && head[1] != 1) && head[2] <= 1)
        return {"PCX", true};
    if (IsNetpbm(head))
        return {"PNM (netpbm)", true};
    if (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
        std::memcmp(head.data() + 8, "WEBP", 4) == 0)
        return {"WebP", true};
    for (const Magic& m : kMagics) {
        if (Matches(head, m))
            return m.kind;
    }
    return {};
}

std::string ReadFileHead(const std::string& path) {
    // O_NONBLOCK: a FIFO under the name must not hang the report.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat st;
    std::string head;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[128];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            head.assign(buffer, std::size_t(n));
    }
    ::close(fd);
    return head;
}

}  // namespace vague::convert
