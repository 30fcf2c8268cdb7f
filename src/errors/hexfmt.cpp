#include "errors/hexfmt.h"

namespace vague::hexfmt {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// A "0" in front of a text that would begin with a letter, so that the
// number reads as a number (0A5h, not A5h).
void GuardLetter(PString& text) {
    if (text[0] >= 'A' && text[0] <= 'F')
        text = PString("0") + text;
}

}  // namespace

void Reset() {}
void Init() {}

PString HexByte(std::uint8_t value) {
    PString text;
    text += HexDigits[value >> 4];
    text += HexDigits[value & 0x0F];
    text += 'h';
    // Once only: a value below 10h keeps its low digit, zero keeps one "0".
    if (text[0] == '0')
        Delete(text, 1, 1);
    GuardLetter(text);
    return text;
}

PString HexWord(std::uint16_t value) {
    PString text;
    for (int shift = 12; shift >= 0; shift -= 4)
        text += HexDigits[(value >> shift) & 0x0F];
    text += 'h';
    while (text[0] == '0' && text.size() != 2)
        Delete(text, 1, 1);
    GuardLetter(text);
    return text;
}

}  // namespace vague::hexfmt
