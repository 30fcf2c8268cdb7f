// Writes the seed corpora of the fuzz targets other than PCX into the
// folder given, one subfolder a target: short inputs of our own making that
// reach the main paths of each (key scripts of every token kind, command
// lines of every option, terminal sequences of each family, small PSF 1 and
// PSF 2 fonts with and without a Unicode table, runs of the program that
// reach the animation, the prompt and the refusals, small pictures of each
// format the converter reads).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path g_dir;
int g_count = 0;

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(g_dir / target);
    std::ofstream out(g_dir / target / name, std::ios::binary);
    out << bytes;
    ++g_count;
}

void Le16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
void Le32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// A PSF 1 font of 256 glyphs of 8x`height`; with a table, glyph i shows
// U+0000+i (and glyph 1 also a sequence).
std::string Psf1(int height, bool table) {
    std::string s = {0x36, 0x04, char(table ? 0x02 : 0x00), char(height)};
    for (int g = 0; g < 256; ++g)
        for (int y = 0; y < height; ++y)
            s += char(g ^ (y * 37));
    if (table) {
        for (int g = 0; g < 256; ++g) {
            Le16(s, g < 128 ? g : 0x2500 + g);
            if (g == 1) {
                Le16(s, 0xFFFE);
                Le16(s, 'a');
                Le16(s, 0x0301);
            }
            Le16(s, 0xFFFF);
        }
    }
    return s;
}

// A PSF 2 font of `count` glyphs of `width`x`height`, with a UTF-8 table.
std::string Psf2(int count, int width, int height, bool table) {
    int row = (width + 7) / 8;
    std::string s;
    Le32(s, 0x864AB572);
    Le32(s, 0);
    Le32(s, 32);
    Le32(s, table ? 1 : 0);
    Le32(s, count);
    Le32(s, row * height);
    Le32(s, height);
    Le32(s, width);
    for (int g = 0; g < count; ++g)
        for (int i = 0; i < row * height; ++i)
            s += char(g + i);
    if (table) {
        for (int g = 0; g < count; ++g) {
            if (g < 128) {
                s += char(g);
            } else {
                char32_t c = 0x2500 + g;
                s += char(0xE0 | (c >> 12));
                s += char(0x80 | ((c >> 6) & 0x3F));
                s += char(0x80 | (c & 0x3F));
            }
            if (g == 2)
                s += "\xFE"
                     "e\xCC\x81";
            s += '\xFF';
        }
    }
    return s;
}

// A program input: memory, flags, script.
std::string Run(std::uint32_t memory, std::uint8_t flags, const std::string& script) {
    std::string s;
    s += char(memory & 0xFF);
    s += char((memory >> 8) & 0xFF);
    s += char((memory >> 16) & 0xFF);
    s += char(flags);
    return s + script;
}

std::string Be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG of 8-bit RGB (colour type 2) or palette (3) pixels, its rows in a
// stored (uncompressed) deflate block, so no compressor is needed.
std::string Png(int width, int height, int colour_type) {
    auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return Be32(std::uint32_t(data.size())) + type + data + Be32(crc(type + data));
    };
    std::string ihdr =
        Be32(width) + Be32(height) + char(8) + char(colour_type) + '\0' + '\0' + '\0';
    int channels = colour_type == 2 ? 3 : 1;
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width * channels; ++x)
            raw += char(x * 40 + y * 90);
    }
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    std::string zlib = "\x78\x01\x01";
    Le16(zlib, unsigned(raw.size()));
    Le16(zlib, unsigned(~raw.size() & 0xFFFF));
    zlib += raw + Be32(b << 16 | a);
    std::string png = "\x89PNG\r\n\x1A\n" + chunk("IHDR", ihdr);
    if (colour_type == 3)
        png += chunk("PLTE", std::string("\0\0\0\xFF\0\0\0\xFF\0\0\0\xFF", 12));
    return png + chunk("IDAT", zlib) + chunk("IEND", "");
}

// A PCX header of `bits` in `planes`, width x height, lines of
// `bytes_per_line`, then the encoded bytes given.
std::string Pcx(int width, int height, int bits, int planes, int bytes_per_line,
                const std::string& data) {
    std::string s(128, '\0');
    s[0] = 10, s[1] = 5, s[2] = 1, s[3] = char(bits), s[65] = char(planes);
    s[8] = char((width - 1) & 0xFF), s[9] = char((width - 1) >> 8);
    s[10] = char((height - 1) & 0xFF), s[11] = char((height - 1) >> 8);
    s[66] = char(bytes_per_line & 0xFF), s[67] = char(bytes_per_line >> 8);
    for (int i = 0; i < 48; ++i)
        s[16 + i] = char(i * 5);
    return s + data;
}

// A bottom-up BMP of 24 bits, or of 8 with a 4-colour table.
std::string Bmp(int width, int height, int bits) {
    int row = (width * bits + 31) / 32 * 4;
    int colours = bits == 8 ? 4 : 0;
    std::uint32_t offset = 14 + 40 + 4 * colours;
    std::string s = "BM";
    Le32(s, offset + std::uint32_t(row * height));
    Le32(s, 0);
    Le32(s, offset);
    Le32(s, 40);
    Le32(s, std::uint32_t(width));
    Le32(s, std::uint32_t(height));
    Le16(s, 1);
    Le16(s, unsigned(bits));
    for (int i = 0; i < 6; ++i)
        Le32(s, i == 4 ? std::uint32_t(colours) : 0);
    for (int i = 0; i < colours; ++i)
        Le32(s, 0x00102030u * std::uint32_t(i + 1));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < row; ++x)
            s += char(bits == 8 ? (x + y) % 4 : x * 30 + y * 7);
    return s;
}

// A BMP of 4 palette colours whose pixel data is given as it is stored:
// run-length (compression 1: RLE8, 2: RLE4), or rows of a top-down picture
// (a negative height).
std::string BmpOf(int width, int height, int bits, std::uint32_t compression,
                  const std::string& data) {
    const std::uint32_t offset = 14 + 40 + 16;
    std::string s = "BM";
    Le32(s, offset + std::uint32_t(data.size()));
    Le32(s, 0);
    Le32(s, offset);
    Le32(s, 40);
    Le32(s, std::uint32_t(width));
    Le32(s, std::uint32_t(height));
    Le16(s, 1);
    Le16(s, unsigned(bits));
    Le32(s, compression);
    Le32(s, std::uint32_t(data.size()));
    for (int i = 0; i < 4; ++i)
        Le32(s, i == 2 ? 4 : 0);
    for (int i = 0; i < 4; ++i)
        Le32(s, 0x00102030u * std::uint32_t(i + 1));
    return s + data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 64;
    }
    g_dir = argv[1];

    Put("key_script", "keys", "Esc,Enter,Backspace,Tab,Space,Left,Right,Up,Down");
    Put("key_script", "edit", "home,END,PgUp,PgDn,Ins,Del,F1,F5,F10");
    Put("key_script", "text", "\"photo.pcx\",Enter,\"\\\"q\\\\\",\"\xC3\xA9t\xC3\xA9\"");
    Put("key_script", "waits", "wait:0,wait:3,snap,wait:1000000000000,snap");
    Put("key_script", "full", "\"abcdefghijklmnopqrstuvwxyz0123456789\",wait:1,Esc");
    Put("key_script", "bad", "Enter,,wait:x,F11");

    auto cli = [](std::initializer_list<std::string> args) {
        std::string s;
        for (const std::string& a : args)
            s += a + '\0';
        return s;
    };
    Put("cli", "headless", cli({"--display=headless", "--keys=Enter,Esc", "--dump=out", "p.pcx"}));
    Put("cli", "machine", cli({"--memory=65535", "--vbe=1.2", "--", "-x", "arg"}));
    Put("cli", "terminal", cli({"--display=terminal", "--colors=256", "--fps=20", "p.pcx"}));
    Put("cli", "help", cli({"--help"}));
    Put("cli", "version", cli({"--version", "--display"}));
    Put("cli", "bad", cli({"--memory=655361", "--fps=0", "--colors=x", "--vbe"}));

    Put("term_keys", "csi", "\x01\x1b[A\x1b[B\x1b[1;5C\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[F");
    Put("term_keys", "ss3", "\x07\x1bOP\x1bOQ\x1bOR\x1bOS\x1bOA\x1bOM\x1bOH");
    Put("term_keys", "fkeys", "\x10\x1b[11~\x1b[15~\x1b[21~\x1b[23~\x1b[[A\x1b[1;2P");
    Put("term_keys", "text",
        "\x03"
        "abc\r\n\x7f\x08\t\x01\xC3\xA9\xC3\xA0z");
    Put("term_keys", "alt",
        "\x05\x1bx\x1b"
        "1\x1b\x1b[Z\x1b");
    Put("term_keys", "unknown",
        "\x09\x1b[?2026;1$y\x1b[I\x1b[12;40R\x1b[200~b\x1b[27;5;233~\x1b[5^\x1b[3@\x1b[a");

    // Answers recorded from xterm -ti vt340, kitty and tmux, and a mix
    // with keys and strings cut short.
    Put("graphics_answers", "xterm-vt340", "\x03\x1b[?1;0;256S\x1b[?63;1;2;4;6;9;15;16;22;28c");
    Put("graphics_answers", "kitty", "\x07\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t\x1b[?62;c");
    Put("graphics_answers", "tmux", "\x01\x1b[?1;2c");
    Put("graphics_answers", "mixed",
        "\x05a\x1b[A\x1b[?2;0;1000;800S\x1bP>|x\x1b\\\x1b]11;rgb:0/0/0\x07\x1b_Gi=3\x1b[?62;4c"
        "\x1bP\x1b_");

    Put("psf", "psf1-8x16", Psf1(16, false));
    Put("psf", "psf1-8x8-table", Psf1(8, true));
    Put("psf", "psf2-8x8-table", Psf2(256, 8, 8, true));
    Put("psf", "psf2-12x6", Psf2(16, 12, 6, false));
    Put("psf", "psf2-512", Psf2(512, 8, 4, true));

    // Flags: bits 0-2 the VESA version, 3-4 the picture, 5 output to the
    // screen, 6 snapshots.
    Put("program", "animate",
        Run(560000, 5 | 1 << 3, "Enter,wait:3,Right,Up,wait:2,Left,Down,Esc"));
    Put("program", "sample", Run(300000, 4 | 2 << 3, "Enter,wait:2,snap,Right,Right,Esc"));
    Put("program", "typed", Run(560000, 5, "\"a.pcx\",Enter,Enter,wait:1,Esc"));
    Put("program", "typed-edit", Run(560000, 3, "\"xx\",Backspace,Left,Del,\"a.pcx\",Enter,Esc"));
    Put("program", "cancel", Run(560000, 0 | 1 << 5, "Esc"));
    Put("program", "missing", Run(560000, 5, "\"none.pcx\",Enter"));
    Put("program", "small", Run(560000, 5 | 3 << 3, "Enter"));
    Put("program", "low-memory", Run(64000, 5 | 1 << 3, "Enter,Esc"));
    Put("program", "no-vesa", Run(128000, 0 | 1 << 3 | 1 << 6, "Enter,snap,Esc"));
    Put("program", "waits", Run(560000, 5 | 1 << 3, "wait:5,Enter,wait:4,Esc"));
    // Waits at the largest value a script allows, while the program waits
    // for a key: each jumps the virtual clock.
    Put("program", "big-waits",
        Run(560000, 5 | 1 << 3,
            "wait:999999999999,wait:1000000000000,wait:1000000000000,Enter,wait:2,Esc"));
    // Pictures of every kind the converter reads that can be written here
    // by hand; scripts/fuzz.sh adds JPEG, TIFF and WebP ones made by tools.
    Put("convert", "rgb.ppm", std::string("P6\n4 3\n255\n") + std::string(36, '\x80'));
    Put("convert", "grey.pgm", "P2\n3 2\n15\n0 5 10\n15 3 7\n");
    Put("convert", "bits.pbm", "P1\n5 2\n1 0 1 0 1\n0 1 0 1 0\n");
    Put("convert", "rgb.png", Png(5, 4, 2));
    Put("convert", "palette.png", Png(6, 3, 3));
    Put("convert", "tiny.gif",
        std::string("GIF89a\x01\0\x01\0\x80\0\0\xFF\xFF\xFF\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02"
                    "D\x01\0;",
                    35));
    Put("convert", "rgb24.bmp", Bmp(3, 2, 24));
    Put("convert", "palette8.bmp", Bmp(5, 3, 8));
    // Runs, a literal run, a delta, row ends and the picture's end.
    Put("convert", "rle8.bmp",
        BmpOf(6, 3, 8, 1,
              std::string(
                  "\x04\x01\x02\x02\0\0\0\x03\x01\x02\x03\0\0\0\0\x02\x01\x01\x03\x03\0\x01", 22)));
    Put("convert", "rle4.bmp",
        BmpOf(6, 2, 4, 2, std::string("\x06\x12\0\0\0\x04\x21\x30\x02\x11\0\x01", 12)));
    Put("convert", "topdown.bmp", BmpOf(2, -2, 8, 0, std::string("\x00\x01\0\0\x02\x03\0\0", 8)));
    Put("convert", "rgba.pam",
        "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
            std::string("\x10\x20\x30\xFF\x40\x50\x60\x80\x70\x80\x90\x00\xA0\xB0\xC0\xFF", 16));
    Put("convert", "grey16.pam",
        "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1000\nTUPLTYPE GRAYSCALE\nENDHDR\n" +
            std::string("\x00\x10\x01\x20\x03\xE8", 6));
    Put("convert", "rgb.ppm.txt", "P3\n2 2\n255\n# comment\n255 0 0 0 255 0\n0 0 255 9 9 9\n");
    std::string lines;
    for (int y = 0; y < 200; ++y)
        lines += std::string("\xFF\x07\xFF\x07\xFF\x07\xFF\x07\xFF", 9) + char(y) + "\xC5\x09";
    Put("convert", "screen.pcx",
        Pcx(320, 200, 8, 1, 320, lines) + '\x0C' + std::string(768, '\x33'));
    Put("convert", "small8.pcx",
        Pcx(4, 2, 8, 1, 4, "\x01\x02\xC2\x07\xC4\xC1") + '\x0C' + std::string(768, '\x70'));
    Put("convert", "rgb24.pcx", Pcx(3, 2, 8, 3, 4, std::string(24, '\x21')));
    Put("convert", "ega.pcx", Pcx(9, 2, 1, 4, 2, std::string(16, '\x5A')));
    Put("convert", "cga.pcx", Pcx(5, 2, 2, 1, 2, "\x1B\xE4\x1B\xE4"));
    Put("convert", "mono.pcx", Pcx(10, 2, 1, 1, 2, "\xAA\x55\xC2\xF0"));
    std::printf("wrote %d seeds to %s\n", g_count, g_dir.string().c_str());
    return 0;
}
