#include "app/startup.h"

#include "app/wave.h"
#include "console/keys.h"
#include "gfx/font8.h"
#include "gfx/mode13.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace vague::app {

// The program's modules, in their initialisation order: Keys, TextScr,
// Font8, Mode13, Errors, Files, Palette, BufRead, HexFmt, Vesa2, Pcx. A
// module that joins the program adds one line to each of the two lists
// below, at its place in that order.
void ResetModules() {
    keys::Reset();
    font8::Reset();
    mode13::Reset();
    wave::Reset();
}

void RunInitialisation() {
    keys::Init();
    font8::Init();
    mode13::Init();
}

namespace {
// 96 hues around the colour wheel at full value, 6-bit components.
void Hue(int h, std::uint8_t* rgb) {
    int sector = h / 16;
    int rise = (h % 16) * 63 / 16;
    int fall = 63 - rise;
    int r = 0, g = 0, b = 0;
    switch (sector) {
        case 0:
            r = 63, g = rise;
            break;
        case 1:
            r = fall, g = 63;
            break;
        case 2:
            g = 63, b = rise;
            break;
        case 3:
            g = fall, b = 63;
            break;
        case 4:
            r = rise, b = 63;
            break;
        default:
            r = 63, b = fall;
            break;
    }
    rgb[0] = std::uint8_t(r);
    rgb[1] = std::uint8_t(g);
    rgb[2] = std::uint8_t(b);
}

constexpr std::uint8_t kWhite = 255;
constexpr std::uint8_t kGrey = 254;
}  // namespace

std::array<std::uint8_t, 768> DevelopmentPalette() {
    // 0 black; 1..96 bright hues; 97..192 the same hues at half value;
    // 254 light grey; 255 white; the unused rest a middle grey, so that 0 is
    // the one darkest entry.
    std::array<std::uint8_t, 768> palette;
    palette.fill(32);
    for (int c = 0; c < 3; ++c)
        palette[c] = 0;
    for (int h = 0; h < 96; ++h) {
        Hue(h, &palette[(1 + h) * 3]);
        for (int c = 0; c < 3; ++c)
            palette[(97 + h) * 3 + c] = std::uint8_t(palette[(1 + h) * 3 + c] / 2);
    }
    for (int c = 0; c < 3; ++c) {
        palette[kGrey * 3 + c] = 48;
        palette[kWhite * 3 + c] = 63;
    }
    return palette;
}

void DrawDevelopmentPicture(std::uint8_t* image) {
    // A checkerboard of 20-pixel squares whose hue changes from the top row
    // to the bottom one, white vertical posts every 40 columns, a grey ring
    // in the middle and a white frame: straight verticals and a round shape
    // show every row's shift.
    for (int y = 0; y < wave::kRows; ++y) {
        int hue = y * 96 / wave::kRows;
        for (int x = 0; x < wave::kRowBytes; ++x) {
            std::uint8_t color =
                ((x / 20 + y / 20) & 1) ? std::uint8_t(97 + hue) : std::uint8_t(1 + hue);
            int dx = x - 160, dy = y - 100;
            int d2 = dx * dx + dy * dy;
            if (d2 >= 56 * 56 && d2 < 62 * 62)
                color = kGrey;
            if (x % 40 == 20 || x % 40 == 21)
                color = kWhite;
            if (x == 0 || x == wave::kRowBytes - 1 || y == 0 || y == wave::kRows - 1)
                color = kWhite;
            image[y * wave::kRowBytes + x] = color;
        }
    }
}

void PrepareDevelopmentImage() {
    mode13::SetMode13();
    wave::state.SourceImage = rt::GetMem(wave::kImageBytes);
    wave::state.BackBuffer = rt::GetMem(wave::kImageBytes);
    mode13::SetDrawTarget(wave::state.BackBuffer);
    DrawDevelopmentPicture(wave::state.SourceImage);
    // The palette goes into the DAC from entry 0 on: 3C8h takes the index,
    // 3C9h the red, green and blue of one entry after the other.
    const auto palette = DevelopmentPalette();
    pc::Out(0x3C8, 0);
    for (std::uint8_t component : palette)
        pc::Out(0x3C9, component);
    wave::state.FillColor = 0;
    wave::state.Amplitude = 30;
    wave::state.Frequency = 2;
    wave::BuildWaveTable();
    wave::state.Phase = 0;
}

void RunProgram() {
    ResetModules();
    RunInitialisation();
    PrepareDevelopmentImage();
    wave::AnimationLoop();
}

}  // namespace vague::app
