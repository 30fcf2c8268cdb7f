#pragma once
// The exit echo: when a window or terminal run ends, what the user saw last
// on the text screen is printed to the terminal, so that a fatal report stays
// readable after the window closes: the non-empty rows of text memory,
// trailing blanks trimmed, glyphs as UTF-8, with the attributes' colours as
// ANSI escapes when `ansi_colors` is set.

#include <string>

#include "platform/machine.h"

namespace vague::host {

std::string RenderExitEcho(const Machine& machine, bool ansi_colors);

}  // namespace vague::host
