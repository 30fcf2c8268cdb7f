#include "host/pixels/console_font.h"

#ifndef VAGUE_NO_ZLIB
#include <zlib.h>
#endif

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

namespace vague::host {

namespace {

std::string Quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

std::uint32_t Le32(std::string_view data, std::size_t at) {
    auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(data[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// PSF version 1: a 4-byte header (36h 04h, mode, bytes a glyph), glyphs of 8
// dots, then when mode bit 1 is set a Unicode table of 16-bit
// little-endian values per glyph, ended by FFFFh, with FFFEh opening the
// sequences (several characters drawn as one glyph) that follow.
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeHasTable = 0x02;

// PSF version 2: a header of 8 little-endian 32-bit words (magic 864AB572h,
// version, header size, flags, glyph count, bytes a glyph, height, width),
// then when flags bit 0 is set a UTF-8 Unicode table: per glyph its
// characters, FEh opening sequences, FFh ending the glyph's entry.
constexpr std::uint32_t kPsf2Magic = 0x864AB572;
constexpr std::uint32_t kPsf2HasTable = 0x01;
constexpr std::size_t kPsf2HeaderSize = 32;

// Bounds that no console font comes near; they keep a damaged header from
// asking for absurd amounts of memory.
constexpr std::uint32_t kMaxGlyphs = 65536;
constexpr std::uint32_t kMaxDots = 64;

}  // namespace

std::optional<PsfFont> ParsePsf(std::string_view data, std::string_view name, std::string& error) {
    PsfFont font;
    std::size_t table_at = 0;
    bool has_table = false;
    bool psf2 = false;
    if (data.size() >= 4 && std::uint8_t(data[0]) == 0x36 && std::uint8_t(data[1]) == 0x04) {
        std::uint8_t mode = std::uint8_t(data[2]);
        font.height = std::uint8_t(data[3]);
        font.width = 8;
        font.bytes_per_row = 1;
        font.glyph_count = (mode & kPsf1Mode512) ? 512 : 256;
        has_table = (mode & kPsf1ModeHasTable) != 0;
        table_at = 4;
    } else if (data.size() >= kPsf2HeaderSize && Le32(data, 0) == kPsf2Magic) {
        psf2 = true;
        std::uint32_t header_size = Le32(data, 8);
        std::uint32_t flags = Le32(data, 12);
        std::uint32_t count = Le32(data, 16);
        std::uint32_t glyph_bytes = Le32(data, 20);
        std::uint32_t height = Le32(data, 24);
        std::uint32_t width = Le32(data, 28);
        if (count == 0 || count > kMaxGlyphs || height == 0 || height > kMaxDots || width == 0 ||
            width > kMaxDots) {
            error = "console font " + Quoted(name) + ": implausible header (" +
                    std::to_string(count) + " glyphs of " + std::to_string(width) + "x" +
                    std::to_string(height) + ")";
            return std::nullopt;
        }
        if (glyph_bytes != height * ((width + 7) / 8)) {
            error = "console font " + Quoted(name) + ": glyph size " + std::to_string(glyph_bytes) +
                    " does not match " + std::to_string(width) + "x" + std::to_string(height);
            return std::nullopt;
        }
        if (header_size < kPsf2HeaderSize || header_size > data.size()) {
            error =
                "console font " + Quoted(name) + ": bad header size " + std::to_string(header_size);
            return std::nullopt;
        }
        font.width = int(width);
        font.height = int(height);
        font.bytes_per_row = int((width + 7) / 8);
        font.glyph_count = int(count);
        has_table = (flags & kPsf2HasTable) != 0;
        table_at = header_size;
    } else {
        error = "console font " + Quoted(name) + ": not a PSF font";
        return std::nullopt;
    }
    if (font.height == 0) {
        error = "console font " + Quoted(name) + ": glyphs of height 0";
        return std::nullopt;
    }
    std::size_t bitmap_bytes = std::size_t(font.glyph_count) * font.height * font.bytes_per_row;
    if (data.size() - table_at < bitmap_bytes) {
        error = "console font " + Quoted(name) + ": truncated (" + std::to_string(data.size()) +
                " bytes, the glyphs need " + std::to_string(table_at + bitmap_bytes) + ")";
        return std::nullopt;
    }
    font.bitmaps.assign(data.begin() + table_at, data.begin() + table_at + bitmap_bytes);
    if (!has_table)
        return font;

    // The table. A glyph whose entry is cut short keeps what was read; a
    // table that ends before the last glyph's entry is damaged.
    font.unicode.resize(font.glyph_count);
    std::size_t at = table_at + bitmap_bytes;
    for (int glyph = 0; glyph < font.glyph_count; ++glyph) {
        bool in_sequence = false;
        for (;;) {
            if (at >= data.size()) {
                error = "console font " + Quoted(name) + ": Unicode table ends at glyph " +
                        std::to_string(glyph);
                return std::nullopt;
            }
            if (!psf2) {
                if (data.size() - at < 2) {
                    at = data.size();
                    continue;
                }
                char32_t v = std::uint8_t(data[at]) | std::uint8_t(data[at + 1]) << 8;
                at += 2;
                if (v == 0xFFFF)
                    break;
                if (v == 0xFFFE)
                    in_sequence = true;
                else if (!in_sequence)
                    font.unicode[glyph].push_back(v);
            } else {
                std::uint8_t b = std::uint8_t(data[at]);
                if (b == 0xFF) {
                    ++at;
                    break;
                }
                if (b == 0xFE) {
                    ++at;
                    in_sequence = true;
                    continue;
                }
                std::size_t length = 0;
                auto c = cp437::DecodeUtf8(data.substr(at), length);
                if (!c) {
                    error = "console font " + Quoted(name) +
                            ": bad UTF-8 in the Unicode table at glyph " + std::to_string(glyph);
                    return std::nullopt;
                }
                at += length;
                if (!in_sequence)
                    font.unicode[glyph].push_back(*c);
            }
        }
    }
    return font;
}

#ifdef VAGUE_NO_ZLIB
// A build without zlib (the browser's) reads the fonts it was given
// uncompressed, and says so of a compressed one.
std::optional<std::string> ReadMaybeGzipped(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string out;
    char buffer[16384];
    constexpr std::size_t kMaxBytes = 4u << 20;
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && out.size() <= kMaxBytes)
        out.append(buffer, n);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || out.size() > kMaxBytes) {
        error = "cannot read " + Quoted(path) +
                (failed ? ": read error" : ": larger than any console font");
        return std::nullopt;
    }
    if (out.size() >= 2 && std::uint8_t(out[0]) == 0x1F && std::uint8_t(out[1]) == 0x8B) {
        error = Quoted(path) + " is compressed, and this build reads uncompressed fonts only";
        return std::nullopt;
    }
    return out;
}
#else
std::optional<std::string> ReadMaybeGzipped(const std::string& path, std::string& error) {
    // gzread passes data that is not gzip through unchanged.
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string out;
    char buffer[16384];
    // Console fonts are a few kilobytes; a file that inflates past this is
    // not one.
    constexpr std::size_t kMaxBytes = 4u << 20;
    for (;;) {
        int n = gzread(file, buffer, sizeof buffer);
        if (n < 0) {
            int code = 0;
            const char* message = gzerror(file, &code);
            error = "cannot read " + Quoted(path) + ": " + (message ? message : "read error");
            gzclose(file);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, std::size_t(n));
        if (out.size() > kMaxBytes) {
            error = "cannot read " + Quoted(path) + ": larger than any console font";
            gzclose(file);
            return std::nullopt;
        }
    }
    gzclose(file);
    return out;
}
#endif

std::optional<Cp437Font> ToCp437(const PsfFont& font, std::string_view name, std::string& error) {
    if (font.width != 8 || font.glyph_count < 256) {
        error = "console font " + Quoted(name) + ": " + std::to_string(font.glyph_count) +
                " glyphs " + std::to_string(font.width) +
                " dots wide, where 256 glyphs 8 dots wide are needed";
        return std::nullopt;
    }
    Cp437Font out;
    out.height = font.height;
    out.glyphs.resize(256u * font.height);
    for (int ch = 0; ch < 256; ++ch) {
        int index = ch;
        if (ch == 0) {
            // Byte 00h shows a blank, as on a VGA; tables list no character for it.
            continue;
        }
        if (!font.unicode.empty()) {
            char32_t wanted = cp437::kGlyphToUnicode[ch];
            index = -1;
            // The glyph in the byte's own place first: fonts in code page
            // 437 order often list a character twice (e.g. a blank).
            for (char32_t c : font.unicode[ch]) {
                if (c == wanted)
                    index = ch;
            }
            for (int g = 0; index < 0 && g < font.glyph_count; ++g) {
                for (char32_t c : font.unicode[g]) {
                    if (c == wanted) {
                        index = g;
                        break;
                    }
                }
            }
            if (index < 0) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "%04X", unsigned(wanted));
                error = "console font " + Quoted(name) + " has no glyph for U+" + hex +
                        " (code page 437 byte " + std::to_string(ch) + ")";
                return std::nullopt;
            }
        }
        std::memcpy(out.glyphs.data() + ch * font.height, font.Glyph(index), font.height);
    }
    return out;
}

std::vector<std::string> ConsoleFontDirs() {
    // console-data on Debian; kbd on other distributions.
    return {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts", "/usr/lib/kbd/consolefonts"};
}

std::optional<PsfFont> LoadConsoleFont(const std::vector<std::string>& dirs, std::string_view file,
                                       std::string& error) {
    // A font that the system keeps uncompressed ("default8x16.psf") serves
    // as well as the compressed one.
    std::vector<std::string> names{std::string(file)};
    if (file.ends_with(".gz"))
        names.emplace_back(file.substr(0, file.size() - 3));
    for (const std::string& dir : dirs) {
        for (const std::string& name : names) {
            std::string path = dir;
            path += '/';
            path += name;
            struct stat st {};
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            auto data = ReadMaybeGzipped(path, error);
            if (!data)
                return std::nullopt;
            return ParsePsf(*data, path, error);
        }
    }
    std::string where;
    for (const std::string& dir : dirs)
        where += (where.empty() ? "" : ", ") + dir;
    error = "console font " + Quoted(file) + " not found in " + where +
            " (install the console-data package)";
    return std::nullopt;
}

std::optional<Cp437Font> LoadTextFont(const std::vector<std::string>& dirs, std::string& error) {
    constexpr std::string_view kFile = "default8x16.psf.gz";
    auto psf = LoadConsoleFont(dirs, kFile, error);
    if (!psf)
        return std::nullopt;
    auto font = ToCp437(*psf, kFile, error);
    if (font && font->height != 16) {
        error = "console font \"default8x16.psf.gz\": glyphs of " + std::to_string(font->height) +
                " lines, where 16 are needed";
        return std::nullopt;
    }
    return font;
}

std::optional<Cp437Font> LoadRomFont8(const std::vector<std::string>& dirs, std::string& error) {
    constexpr std::string_view kFile = "cp865-8x8.psf.gz";
    auto psf = LoadConsoleFont(dirs, kFile, error);
    if (!psf)
        return std::nullopt;
    if (psf->height != 8) {
        error = "console font \"cp865-8x8.psf.gz\": glyphs of " + std::to_string(psf->height) +
                " lines, where 8 are needed";
        return std::nullopt;
    }
    auto font = ToCp437(*psf, kFile, error);
    if (!font)
        return std::nullopt;
    if (psf->unicode.empty()) {
        // Code page 865 is code page 437 but for three places: o and O with a
        // stroke and the currency sign stand where 437 has the cent, the yen
        // and the right guillemet. Take those from a Latin-1 font that says
        // which glyph is which; without it the three stay as they are.
        std::string ignored;
        auto latin = LoadConsoleFont(dirs, "lat1-08.psf.gz", ignored);
        if (latin && latin->width == 8 && latin->height == 8 && !latin->unicode.empty()) {
            for (std::uint8_t ch : {0x9B, 0x9D, 0xAF}) {
                for (int g = 0; g < latin->glyph_count; ++g) {
                    bool found = false;
                    for (char32_t c : latin->unicode[g])
                        found = found || c == cp437::kGlyphToUnicode[ch];
                    if (found) {
                        std::memcpy(font->glyphs.data() + ch * 8, latin->Glyph(g), 8);
                        break;
                    }
                }
            }
        }
    }
    return font;
}

bool InstallRomFont8(Machine& machine, std::string& error) {
    auto font = LoadRomFont8(ConsoleFontDirs(), error);
    if (!font)
        return false;
    std::memcpy(machine.At(mem::kFont8), font->glyphs.data(), 256 * 8);
    return true;
}

}  // namespace vague::host
