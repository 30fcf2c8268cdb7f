#pragma once
// The handshake between the program and a module it loads (the window host,
// the converter). A module exports one C function, vague_module_info, that
// returns its name, the version of its interface and its entry: a table of
// C function pointers whose layout, and the layout of every C++ type that
// goes through it, is what the version stands for. The program compares
// name and version before it touches the entry, so that a module built
// against other types (a stale install, a copy from another build) is
// refused with a message instead of being called across a changed ABI.
//
// This struct itself never changes: it is read before anything is known
// about the module.

#include <cstdint>

extern "C" {

struct VagueModuleInfo {
    std::uint32_t magic;  // kVagueModuleMagic
    std::uint32_t version;
    const char* name;   // "window", "converter"
    const void* entry;  // the module's table; used only when name and version match
};

// Exported by every module; a null result is refused as no module of vague.
const VagueModuleInfo* vague_module_info();
}

namespace vague::common {

inline constexpr std::uint32_t kVagueModuleMagic = 0x56474d44;  // "VGMD"
inline constexpr const char* kModuleInfoSymbol = "vague_module_info";

}  // namespace vague::common
