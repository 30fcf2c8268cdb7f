#pragma once
// HexFmt: bytes and words as the program's messages write them: uppercase
// digits, a trailing "h", leading zeros dropped down to one digit and a "0"
// in front of a leading letter (0h, 7h, 0Ch, 4Fh, 0A5h, 100h, 0F00h, 0FFFFh).

#include <cstdint>

#include "platform/pstring.h"

namespace vague::hexfmt {

void Reset();
void Init();  // does nothing

PString HexByte(std::uint8_t value);
PString HexWord(std::uint16_t value);

}  // namespace vague::hexfmt
