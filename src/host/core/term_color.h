#pragma once
// Colours on a terminal: how many it can show, and the escape sequences that
// select them. A colour of the virtual PC (6-bit DAC components) is expanded
// to 8 bits, then mapped once to what the terminal shows: 24-bit RGB, an
// index of the 256-colour palette (only its colour cube and grey ramp, whose
// values are fixed; entries 0-15 follow the user's theme), or one of the 16
// ANSI colours. Cells keep the mapped value, so two colours that look the
// same on the terminal never cost a redraw.

#include <cstdint>
#include <optional>
#include <string>

#include "host/core/video_view.h"

namespace vague::host::term {

enum class ColorDepth { kTrueColor, k256, k16 };

// COLORTERM "truecolor" or "24bit" gives 24-bit colour; else a TERM that names
// 256 colours gives 256; else 16. Either may be null (unset).
ColorDepth DetectColorDepth(const char* colorterm, const char* term);
// `forced` when given, else DetectColorDepth on the environment.
ColorDepth ChooseColorDepth(std::optional<ColorDepth> forced);

using host::Expand6;
using host::Rgb;

// The colour value a cell keeps: 0xRRGGBB for 24-bit, 16-255 for 256 colours,
// 0-15 for 16 colours (0-7 normal, 8-15 bright, in ANSI order: black, red,
// green, yellow, blue, magenta, cyan, white). kDefaultColor is the
// terminal's own background, outside the picture.
constexpr std::uint32_t kDefaultColor = 0xFF000000u;
std::uint32_t MapColor(Rgb rgb, ColorDepth depth);

// The nearest entry of the 256-colour cube and grey ramp, and of the 16 ANSI
// colours (taken with the VGA's own values, so that the 16 text colours of
// the PC map onto the ANSI colours of the same name).
int Nearest256(Rgb rgb);
int Nearest16(Rgb rgb);
Rgb Rgb256(int index);  // for 16..255
Rgb Rgb16(int index);   // for 0..15

// Appends the SGR parameters (without CSI or the final "m") selecting
// `value` as foreground or background, e.g. "38;2;255;0;0" or "41".
// Appends the decimal digits of `value` (escape sequence parameters).
void AppendInt(std::string& out, unsigned value);

void AppendColorParams(std::string& out, std::uint32_t value, ColorDepth depth, bool background);

}  // namespace vague::host::term
