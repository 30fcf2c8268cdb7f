#include "platform/vbe.h"

#include "platform/machine.h"
#include "platform/pc.h"

namespace vague {

void Vbe::PowerOn() {}

void Vbe::Call(Regs& regs) {
    // Not yet a VESA BIOS: every function is unsupported (AL stays 4Fh's opposite).
    (void)machine_;
    regs.ax = 0x0100;
}

}  // namespace vague
