#pragma once
// The terminal host: the virtual PC drawn in a terminal, over SSH too.
//
// Text mode is drawn as text, mode 13h with half blocks (frame.h), in the
// colours the terminal can show (term_color.h); keys come from the
// terminal's escape sequences (keys.h), read as soon as they arrive and
// dropped when the 15-key BIOS buffer is full, as a PC drops them. A --keys
// script types its keys as the user would, at the program's keyboard
// service calls, its waits counted in refreshes; the user's keys work all
// along. The virtual PC's 70 Hz refresh runs on the real clock; frames are
// shown at most --fps times a second, each written at once, only its changed
// cells, and skipped while the previous one is still on its way. Every wait
// sleeps in ppoll on the terminal. The terminal is taken over lazily (the
// first wait for a key, the first retrace wait or graphics), and always
// given back (session.h), followed by the exit echo of the last text screen.
// An end signal (signals.h) is noted and ends the run at the host's next
// wake: the terminal is given back, the exit echo printed, and then the
// process ends by the signal.

#include <memory>
#include <optional>
#include <string>

#include "host/core/host.h"
#include "host/core/key_script.h"
#include "host/core/term_color.h"
#include "host/terminal/graphics_detect.h"

namespace vague::host {

struct TerminalSettings {
    std::optional<term::ColorDepth> colors;  // none: what the terminal says it shows
    int fps = 35;                            // frames drawn a second at most
    KeyScript script;                        // typed before the user's keys
    term::GraphicsMode graphics = term::GraphicsMode::kAuto;  // the graphics screen's protocol
};

// True when standard input and output are both terminals.
bool TerminalAvailable();

// The terminal host, or nullptr with `error` set when it cannot be made.
std::unique_ptr<Host> MakeTerminalHost(const TerminalSettings& settings, std::string& error);

}  // namespace vague::host
