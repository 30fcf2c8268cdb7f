#include "gfx/mode13.h"

#include <cstring>

#include "platform/pc.h"

namespace vague::mode13 {

State state;

void Reset() {
    state = State{};
}

void Init() {
    state.DrawTarget = pc::RealPtr(0xA000, 0x0000);
}

void SetTextMode() {
    Regs r;
    r.ax = 0x0003;
    pc::Int10(r);
}

void SetMode13() {
    Regs r;
    r.ax = 0x0013;
    pc::Int10(r);
}

void SetDrawTarget(std::uint8_t* target) {
    state.DrawTarget = target;
}

void WaitRetrace() {
    constexpr std::uint16_t kInputStatus = 0x3DA;  // bit 3: vertical retrace
    while (pc::In(kInputStatus) & 0x08) {
    }
    while (!(pc::In(kInputStatus) & 0x08)) {
    }
}

void ShowScreen(const std::uint8_t* src) {
    std::memcpy(pc::RealPtr(0xA000, 0x0000), src, kScreenBytes);
}

}  // namespace vague::mode13
