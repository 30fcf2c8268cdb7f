#pragma once
// Keys: the keyboard of the program, over the BIOS keyboard service (INT 16h).
// A key code is one byte: the character code of an ordinary keystroke, or
// the scan code OR 80h of an extended one (character code 0: arrows,
// function keys, Home, End, Ins, Del ...). The module keeps no state.

#include <cstdint>

namespace vague::keys {

// Key codes that the program tests.
constexpr std::uint8_t kBackspace = 0x08, kTab = 0x09, kEnter = 0x0D, kEsc = 0x1B;
constexpr std::uint8_t kF1 = 0xBB, kF10 = 0xC4, kHome = 0xC7, kUp = 0xC8, kPgUp = 0xC9,
                       kLeft = 0xCB, kRight = 0xCD, kEnd = 0xCF, kDown = 0xD0, kPgDn = 0xD1,
                       kIns = 0xD2, kDel = 0xD3;

void Reset();
void Init();  // does nothing

// True when a keystroke waits (INT 16h AH=01h); it stays in the buffer.
bool KeyPressed();
// Waits for a keystroke (INT 16h AH=00h), removes it and gives its key code.
std::uint8_t ReadKey();

}  // namespace vague::keys
