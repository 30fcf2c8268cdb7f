#pragma once
// The exit echo: when a window or terminal run ends, what the user saw last
// on the text screen is printed to the terminal, so that a fatal report stays
// readable after the window closes or the terminal leaves its alternate
// screen. Rows from the first to the last one with anything on them (inner
// empty rows kept, so the layout stays), trailing blanks trimmed, glyphs as
// UTF-8. With `ansi_colors` each cell keeps its attribute's colours as the
// DAC shows them (SGR sequences, reset at every line end), and a blank on a
// coloured background counts as something on the row; the colour depth is
// the terminal's (COLORTERM, TERM) unless given. In graphics mode the text
// memory is not what was seen: the echo is what the BIOS teletype drew
// there (a run-time error report after the switch to mode 13h), read back
// from the 8x8 font cells; rows holding anything else are left out.

#include <string>

#include "host/core/term_color.h"
#include "platform/machine.h"

namespace vague::host {

std::string RenderExitEcho(const Machine& machine, bool ansi_colors);
std::string RenderExitEcho(const Machine& machine, bool ansi_colors, term::ColorDepth depth);

}  // namespace vague::host
