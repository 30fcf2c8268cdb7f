#include "gfx/font8.h"

#include "platform/pc.h"

namespace vague::font8 {

State state;

void Reset() {
    state = State{};
}

void Init() {
    Regs r;
    r.ax = 0x1130;
    r.bx = 0x0300;
    pc::Int10(r);
    state.FontPtr = pc::RealPtr(r.es, r.bp);
}

}  // namespace vague::font8
