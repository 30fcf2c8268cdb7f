#pragma once
// vague's optional parts that map many libraries (the window host with SDL,
// the picture converter with libvips) are modules of their own, loaded only
// when they are needed. A module is looked for relative to the program,
// never at a fixed prefix: first where the install puts it (P/lib/vague for
// P/bin/vague, the way between the two folders fixed at build time), then
// beside the program (a build tree). So an installed tree works under any
// prefix and after a move.

#include <string>
#include <vector>

namespace vague::host {

// The folder of the running program (symbolic links resolved), or "".
std::string ProgramFolder();

// Where module `name` is looked for, in order, for a program in
// `program_folder`: the install's place (`module_from_bin`, the relative
// way from the program's folder to the modules', e.g. "../lib/vague"),
// then the program's own folder.
std::vector<std::string> ModuleCandidates(const std::string& program_folder,
                                          const std::string& module_from_bin,
                                          const std::string& name);

// Opens module `name` (dlopen), looked for as above. Returns its handle and
// sets `path` to the file opened; or nullptr with `error` set, naming the
// module as `what` ("the window module") and the places looked in.
// The program's data file `name` (the sample picture), looked for as the
// modules are: where the install puts it (P/share/vague for P/bin/vague),
// then beside the program (a build tree). "" when it is in neither.
std::string DataFile(const std::string& name);

void* OpenModule(const std::string& name, const std::string& what, std::string& path,
                 std::string& error);

}  // namespace vague::host
