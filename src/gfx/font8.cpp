/*
 * Init asks the video BIOS for the font and turns its real-mode ES:BP answer into FontPtr.
 */
#include "gfx/font8.h"

#include "platform/pc.h"

namespace vague::font8 {

State state;

void Reset() {
    state = State{};
}

void Init() {
    Regs r;
    r.ax = bios::Ax(bios::kFont, bios::kFontInfo);
    r.bx = bios::Ax(bios::kRomFont8x8);  // BH
    pc::Int10(r);
    state.FontPtr = pc::RealPtr(r.es, r.bp);
}

}  // namespace vague::font8
