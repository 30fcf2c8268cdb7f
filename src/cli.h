#pragma once
// The command line of vague:
//   vague [OPTION...] [--] [IMAGE [ARG...]]
// Options come first; the first other argument, or everything after "--", is
// the program's own command line (its first parameter is the image name).
// Parsing returns a value and a message; the entry turns a message into a
// line on standard error and exit status 64. Besides each option's own
// value it refuses what a run would silently ignore: --dump, --colors and
// --fps with an explicitly chosen host that does not use them, a snap
// token without --dump, and an image name that the program could not hold
// whole (more than 255 characters of code page 437). The host chosen
// without --display is checked against --colors and --fps by MakeHost.

#include <cstdint>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "platform/machine.h"
#include "platform/pstring.h"

namespace vague {

// The longest image name, in code page 437 characters: the program's
// counted strings hold 255.
constexpr std::size_t kMaxImageNameChars = PString::kMax;

enum class Display { kAuto, kWindow, kTerminal, kHeadless };
enum class TerminalColors { kAuto, kTrueColor, k256, k16 };
enum class TerminalGraphics { kAuto, kKitty, kSixel, kBlocks };

struct Options {
    Display display = Display::kAuto;
    bool has_keys = false;
    host::KeyScript keys;                           // --keys=SCRIPT, parsed
    std::string dump_dir;                           // --dump=DIR (headless)
    MachineSettings machine;                        // --memory=, --vbe=
    TerminalColors colors = TerminalColors::kAuto;  // --colors= (terminal)
    int fps = 35;                                   // --fps=N (terminal)
    bool has_fps = false;
    TerminalGraphics graphics = TerminalGraphics::kAuto;  // --graphics= (terminal)
    bool has_graphics = false;
    std::vector<std::string> program_args;    // as the shell gave them (UTF-8)
    std::vector<std::string> program_params;  // the same in code page 437
    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is good
};

ParseResult ParseCommandLine(int argc, const char* const* argv);
std::string HelpText();

}  // namespace vague
