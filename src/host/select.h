#pragma once
// The choice of host. --display=window, terminal or headless makes that one
// (an error when it cannot be made; there is no fallback). Without it: the
// headless host when --dump is given, else a window when a graphical
// display is there, else the terminal when standard input and output are
// terminals, else headless, which then needs a key script or a dump folder
// to be of any use: without either it is refused (69) with a message that
// says what to give.

#include <memory>
#include <string>

#include "cli.h"
#include "host/core/host.h"

namespace vague::host {

Display ChooseDisplay(const Options& options);

// The host, or nullptr with `error` and `exit_code` set (64: --colors or
// --fps without --display, and the choice is not the terminal; 69: the host
// cannot run; 73: the dump folder cannot be used).
std::unique_ptr<Host> MakeHost(const Options& options, std::string& error, int& exit_code);

}  // namespace vague::host
