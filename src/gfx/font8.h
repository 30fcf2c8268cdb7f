#pragma once
// Font8: keeps the address of the BIOS's ROM 8x8 font, which its
// initialisation step asks for (INT 10h AX=1130h, BH=03h: ES:BP). Nothing
// else reads it.

#include <cstdint>

namespace vague::font8 {

struct State {
    const std::uint8_t* FontPtr = nullptr;
};
extern State state;

void Reset();
void Init();

}  // namespace vague::font8
