#pragma once
// vague's optional parts that map many libraries (the window host with SDL,
// the picture converter with libvips) are modules of their own, loaded only
// when they are needed. A module is looked for relative to the program,
// never at a fixed prefix: first where the install puts it (P/lib/vague for
// P/bin/vague, the way between the two folders fixed at build time), then
// beside the program (a build tree). So an installed tree works under any
// prefix and after a move.
//
// Before a module is mapped its file is checked: a regular file, an ELF
// shared object of this machine's class whose program and section headers,
// and every segment that is loaded, lie within the file. A file cut short
// (a failed copy, a full disk during an install) would otherwise be mapped
// past its end and end the process with SIGBUS on the first page touched.
// Once mapped, its handshake (common/module_abi.h) must name the module
// asked for with this program's interface version; only then is its entry
// used. Every refusal is a message naming the file and the reason, which
// the callers turn into exit status 69.

#include <cstdint>
#include <string>
#include <vector>

namespace vague::common {

// What a caller loads: the file's name, how messages call it, and the name
// and interface version its handshake must give.
struct ModuleWanted {
    std::string file;  // "vague-window.so"
    std::string what;  // "the window module"
    std::string name;  // "window"
    std::uint32_t version = 0;
};

// The folder of the running program (symbolic links resolved), or "".
std::string ProgramFolder();

// Where module `name` is looked for, in order, for a program in
// `program_folder`: the install's place (`module_from_bin`, the relative
// way from the program's folder to the modules', e.g. "../lib/vague"),
// then the program's own folder.
std::vector<std::string> ModuleCandidates(const std::string& program_folder,
                                          const std::string& module_from_bin,
                                          const std::string& name);

// Whether `path` is a whole ELF shared object of this machine's class;
// false with `error` set to the reason (without the file's name).
bool CheckModuleFile(const std::string& path, std::string& error);

// Maps the module file `path` after the checks above and returns the entry
// its handshake gives; nullptr with `error` set ("cannot load PATH: ...").
const void* OpenModuleFile(const std::string& path, const ModuleWanted& wanted, std::string& error);

// The program's data file `name` (the sample picture), looked for as the
// modules are: where the install puts it (P/share/vague for P/bin/vague),
// then beside the program (a build tree). "" when it is in neither.
std::string DataFile(const std::string& name);

// Looks for the module as above and opens the first candidate that exists
// (one that exists but is refused is reported, not passed over). Returns
// its entry and sets `path`, or nullptr with `error` set, naming the places
// looked in when there is none.
const void* OpenModule(const ModuleWanted& wanted, std::string& path, std::string& error);

}  // namespace vague::common
