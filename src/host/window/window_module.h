#pragma once
// The window module's side of the handshake (common/module_abi.h): the
// table of C functions that vague-window.so hands to the program.
//
// kWindowModuleVersion stands for the layout of this table and of every
// type that goes through it: WindowSettings (and the KeyScript in it), the
// Host interface the module implements and the Machine it is attached to.
// Change it with any of them, so that a module built before the change is
// refused rather than called.

#include <cstdint>
#include <string>

#include "host/window/window.h"

namespace vague::host {

inline constexpr std::uint32_t kWindowModuleVersion = 3;
inline constexpr const char* kWindowModuleName = "window";

struct WindowModuleEntry {
    // True when SDL can open a real window here.
    bool (*display_available)();
    // The host (owned by the caller), or nullptr with the reason in `error`.
    Host* (*make)(const WindowSettings* settings, std::string* error);
};

}  // namespace vague::host
