#pragma once
// The terminal host: the virtual PC drawn in a terminal, over SSH too.

#include <memory>
#include <string>

#include "cli.h"
#include "host/host.h"

namespace vague::host {

// True when standard input and output are both terminals.
bool TerminalAvailable();

// The terminal host, or nullptr with `error` set when it cannot be made.
std::unique_ptr<Host> MakeTerminalHost(const Options& options, std::string& error);

}  // namespace vague::host
