#include "console/keys.h"

#include "platform/pc.h"

namespace vague::keys {

void Reset() {}
void Init() {}

bool KeyPressed() {
    Regs r;
    r.ax = bios::Ax(bios::kPeekKey);
    pc::Int16(r);
    return !r.zero_flag;
}

std::uint8_t ReadKey() {
    Regs r;
    r.ax = bios::Ax(bios::kReadKey);
    pc::Int16(r);
    // Bit 7 is set with OR: a scan code that has it already stays as it is.
    return r.al() != 0 ? r.al() : std::uint8_t(r.ah() | 0x80);
}

}  // namespace vague::keys
