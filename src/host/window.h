#pragma once
// The window host: the virtual PC in an SDL2 window.

#include <memory>
#include <string>

#include "cli.h"
#include "host/host.h"

namespace vague::host {

// True when SDL can open a real window here (its video driver is x11 or
// wayland, not the offscreen one it falls back to without a display).
bool WindowDisplayAvailable();

// The window host, or nullptr with `error` set when it cannot be made.
std::unique_ptr<Host> MakeWindowHost(const Options& options, std::string& error);

}  // namespace vague::host
