// Writes the seed corpora of the fuzz targets other than PCX into the
// folder given, one subfolder a target: short inputs of our own making that
// reach the main paths of each (key scripts of every token kind, command
// lines of every option, terminal sequences of each family, small PSF 1 and
// PSF 2 fonts with and without a Unicode table, runs of the program that
// reach the animation, the prompt and the refusals).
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
    std::printf("wrote %d seeds to %s\n", g_count, g_dir.string().c_str());
    return 0;
}
