/*
 * Sets modes through INT 10h and copies frames to video memory; Init or SetDrawTarget must precede
 * drawing, since DrawTarget starts null.
 */
#include "gfx/mode13.h"

#include <cstring>

#include "platform/pc.h"

namespace vague::mode13 {

State state;

void Reset() {
    state = State{};
}

void Init() {
    state.DrawTarget = pc::RealPtr(video::kGraphicsSegment, 0);
}

void SetTextMode() {
    Regs r;
    r.ax = bios::Ax(bios::kSetMode, video::kTextMode);
    pc::Int10(r);
}

void SetMode13() {
    Regs r;
    r.ax = bios::Ax(bios::kSetMode, video::kGraphicsMode);
    pc::Int10(r);
}

void SetDrawTarget(std::uint8_t* target) {
    state.DrawTarget = target;
}

void WaitRetrace() {
    // Without this loop, a call late in a retrace would return at once, with little of it left.
    while (pc::In(port::kInputStatus) & port::kVerticalRetrace) {
    }
    while (!(pc::In(port::kInputStatus) & port::kVerticalRetrace)) {
    }
}

void ShowScreen(const std::uint8_t* src) {
    std::memcpy(pc::RealPtr(video::kGraphicsSegment, 0), src, kScreenBytes);
}

}  // namespace vague::mode13
