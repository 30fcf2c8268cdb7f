#pragma once
// ReadLine, the other half of TextScr: a one-line editor in a field of
// MaxLen cells from the cursor on (0 stands for 255), crossing row ends,
// with overwrite and insert mode. Keys come from Keys::ReadKey. Returns true
// after Enter with the edited text in `line`, false after Esc with `line`
// empty. Afterwards the cursor stands at column 0 of the row after the field.

#include <cstdint>

#include "platform/pstring.h"

namespace vague::textscr {

bool ReadLine(PString& line, std::uint8_t max_len, std::uint8_t attr, std::uint8_t blank_attr);

}  // namespace vague::textscr
