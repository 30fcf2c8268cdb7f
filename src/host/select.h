#pragma once
// The choice of host. --display=window, terminal or headless makes that one
// (an error when it cannot be made; there is no fallback). Without it: the
// headless host when --dump is given, else a window when a graphical
// display is there, else the terminal when standard input and output are
// terminals, else headless.

#include <memory>
#include <string>

#include "cli.h"
#include "host/host.h"

namespace vague::host {

Display ChooseDisplay(const Options& options);

// The host, or nullptr with `error` set.
std::unique_ptr<Host> MakeHost(const Options& options, std::string& error);

}  // namespace vague::host
