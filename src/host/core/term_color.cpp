#include "host/core/term_color.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vague::host::term {

namespace {
// The six levels of each axis of the 256-colour cube (16 + 36 r + 6 g + b)
// and the 24 greys 232-255 (8, 18, ..., 238), as xterm defines them.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The VGA's 16 text colours in ANSI order (ANSI has red at 1 and blue at 4,
// the PC the other way round; ANSI yellow is the PC's brown).
constexpr Rgb kAnsi16[16] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

// Squared distance weighted by the eye's sensitivity (roughly 3:4:2), which
// keeps greens and greys apart better than plain RGB distance.
int Distance(Rgb a, Rgb b) {
    int dr = int(a.r) - b.r, dg = int(a.g) - b.g, db = int(a.b) - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

int NearestLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v))
            best = i;
    }
    return best;
}

bool Contains(const char* s, std::string_view word) {
    return s && std::string_view(s).find(word) != std::string_view::npos;
}

}  // namespace

void AppendInt(std::string& out, unsigned v) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        out += digits[--n];
}

ColorDepth DetectColorDepth(const char* colorterm, const char* term) {
    if (colorterm &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return ColorDepth::kTrueColor;
    if (Contains(term, "256color") || Contains(term, "256colour"))
        return ColorDepth::k256;
    return ColorDepth::k16;
}

ColorDepth ChooseColorDepth(std::optional<ColorDepth> forced) {
    if (forced)
        return *forced;
    return DetectColorDepth(std::getenv("COLORTERM"), std::getenv("TERM"));
}

Rgb Rgb256(int index) {
    if (index >= 232) {
        auto v = std::uint8_t(8 + 10 * (index - 232));
        return {v, v, v};
    }
    if (index < 16)
        return Rgb16(index);
    int i = index - 16;
    return {std::uint8_t(kCubeLevels[i / 36]), std::uint8_t(kCubeLevels[i / 6 % 6]),
            std::uint8_t(kCubeLevels[i % 6])};
}

Rgb Rgb16(int index) {
    return kAnsi16[index & 15];
}

int Nearest256(Rgb rgb) {
    // The distance adds up per axis, so the nearest cube entry is found axis
    // by axis; the nearest grey lies at the weighted mean. The better wins.
    int cube = 16 + 36 * NearestLevel(rgb.r) + 6 * NearestLevel(rgb.g) + NearestLevel(rgb.b);
    int mean = (3 * rgb.r + 4 * rgb.g + 2 * rgb.b) / 9;
    int best = cube;
    int best_distance = Distance(rgb, Rgb256(cube));
    for (int step = (mean - 8) / 10 - 1; step <= (mean - 8) / 10 + 1; ++step) {
        if (step < 0 || step > 23)
            continue;
        int d = Distance(rgb, Rgb256(232 + step));
        if (d < best_distance) {
            best = 232 + step;
            best_distance = d;
        }
    }
    return best;
}

int Nearest16(Rgb rgb) {
    int best = 0;
    int best_distance = Distance(rgb, kAnsi16[0]);
    for (int i = 1; i < 16; ++i) {
        int d = Distance(rgb, kAnsi16[i]);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

std::uint32_t MapColor(Rgb rgb, ColorDepth depth) {
    switch (depth) {
        case ColorDepth::kTrueColor:
            return std::uint32_t(rgb.r) << 16 | std::uint32_t(rgb.g) << 8 | rgb.b;
        case ColorDepth::k256:
            return std::uint32_t(Nearest256(rgb));
        case ColorDepth::k16:
            break;
    }
    return std::uint32_t(Nearest16(rgb));
}

void AppendColorParams(std::string& out, std::uint32_t value, ColorDepth depth, bool background) {
    if (value == kDefaultColor) {
        out += background ? "49" : "39";
        return;
    }
    switch (depth) {
        case ColorDepth::kTrueColor:
            out += background ? "48;2;" : "38;2;";
            AppendInt(out, value >> 16 & 0xFF);
            out += ';';
            AppendInt(out, value >> 8 & 0xFF);
            out += ';';
            AppendInt(out, value & 0xFF);
            return;
        case ColorDepth::k256:
            out += background ? "48;5;" : "38;5;";
            AppendInt(out, value);
            return;
        case ColorDepth::k16:
            break;
    }
    // 30-37/40-47 and the bright 90-97/100-107.
    unsigned base = value < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
    AppendInt(out, base + (value & 7));
}

}  // namespace vague::host::term
