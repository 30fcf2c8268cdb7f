#pragma once
// The command line of vague:
//   vague [OPTION...] [--] [IMAGE [ARG...]]
// Options come first; the first other argument, or everything after "--", is
// the program's own command line (its first parameter is the image name).
// Parsing returns a value and a message; the entry turns a message into a
// line on standard error and exit status 64.

#include <cstdint>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "platform/machine.h"

namespace vague {

enum class Display { kAuto, kWindow, kTerminal, kHeadless };
enum class TerminalColors { kAuto, kTrueColor, k256, k16 };

struct Options {
    Display display = Display::kAuto;
    bool has_keys = false;
    host::KeyScript keys;                           // --keys=SCRIPT, parsed
    std::string dump_dir;                           // --dump=DIR (headless)
    MachineSettings machine;                        // --memory=, --vbe=
    TerminalColors colors = TerminalColors::kAuto;  // --colors= (terminal)
    int fps = 35;                                   // --fps=N (terminal)
    std::vector<std::string> program_args;          // as the shell gave them (UTF-8)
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
