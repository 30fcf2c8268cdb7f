#pragma once
// Start-up: the program's entry. Every run first zeroes the state of every
// module (so that one process can run the program again and again), then
// runs the modules' initialisation steps in the program's order, prepares
// the first frame and hands over to the animation loop, which ends the run
// with a halt.
#include <string_view>

namespace vague::app {

// Every module's Reset(): all module state zero.
void ResetModules();
// The modules' Init() steps, in the program's order.
void RunInitialisation();

// From the end of the initialisation steps to the first frame: the image
// name from the first parameter or the prompt, the file and header checks,
// the memory check, the start screen and its key, mode 13h, the picture and
// its palette, the fill colour and the wave's starting settings. Ends the
// program (a report, or exit code 0) when a check fails or the prompt is
// cancelled.
void PrepareImage();

// The whole run: reset, initialisation, preparation, animation. Never
// returns; the run ends with rt::Halt (or a host's HostStop).
[[noreturn]] void RunProgram();

// The picture's name as the last run had it (code page 437, with the
// extension the program adds): what it was asked to open; empty before it
// had a name. Valid until the next run.
std::string_view ImageName();

}  // namespace vague::app
