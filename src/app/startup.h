#pragma once
// Start-up: the program's entry. Every run first zeroes the state of every
// module (so that one process can run the program again and again), then
// runs the modules' initialisation steps in the program's order, prepares
// the first frame and hands over to the animation loop, which ends the run
// with a halt.
//
// Until the image selection and the start screen are built, the run is
// prepared by a development entry: mode 13h, a test picture drawn in memory
// as SourceImage with its own palette in the DAC, black as the fill colour,
// amplitude 30, frequency 2, phase 0. The image name is not used yet.

#include <array>
#include <cstdint>

namespace vague::app {

// Every module's Reset(): all module state zero.
void ResetModules();
// The modules' Init() steps, in the program's order.
void RunInitialisation();

// What the development entry leaves: the picture (64000 bytes, 320 x 200)
// and its palette (256 x RGB, 6-bit components). Index 0 is black and does
// not occur in the picture, so the uncovered strips stand out.
void DrawDevelopmentPicture(std::uint8_t* image);
std::array<std::uint8_t, 768> DevelopmentPalette();
// From the end of the initialisation steps to the first frame.
void PrepareDevelopmentImage();

// The whole run: reset, initialisation, preparation, animation. Never
// returns; the run ends with rt::Halt (or a host's HostStop).
[[noreturn]] void RunProgram();

}  // namespace vague::app
