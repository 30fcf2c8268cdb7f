// Fuzz target: any bytes as a console font, through ParsePsf and, when it
// parses, ToCp437; bytes that start as gzip data go through
// ReadMaybeGzipped first, from a file in a private temporary folder.
//
// A parsed font must hold exactly the bitmaps its header claims (so that
// Glyph() stays inside them), and a converted one 256 glyphs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/pixels/console_font.h"
#include "support/temp_dir.h"

namespace {

using namespace vague;

struct Folder {
    testing::TempDir temp;
    std::string path = (temp / "font.psf.gz").string();
};

void Check(std::string_view bytes) {
    std::string error;
    std::optional<host::PsfFont> font = host::ParsePsf(bytes, "fuzz.psf", error);
    if (!font) {
        if (error.empty())
            std::abort();
        return;
    }
    if (font->glyph_count <= 0 || font->height <= 0 || font->bytes_per_row <= 0 ||
        font->bitmaps.size() !=
            std::size_t(font->glyph_count) * font->height * font->bytes_per_row ||
        (!font->unicode.empty() && font->unicode.size() != std::size_t(font->glyph_count)))
        std::abort();
    std::optional<host::Cp437Font> cp437 = host::ToCp437(*font, "fuzz.psf", error);
    if (cp437 && cp437->glyphs.size() != 256 * std::size_t(cp437->height))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check(bytes);
    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
        static Folder folder;
        int fd = ::open(folder.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
            std::abort();
        ::close(fd);
        std::string error;
        std::optional<std::string> plain = host::ReadMaybeGzipped(folder.path, error);
        if (plain)
            Check(*plain);
        else if (error.empty())
            std::abort();
    }
    return 0;
}
