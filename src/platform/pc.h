#pragma once
// The one door between the program and the virtual PC: the BIOS interrupts it
// calls (INT 10h video, font information and VESA; INT 16h keyboard), the I/O
// ports it reads and writes (VGA DAC, CRTC, input status) and real-mode
// memory (text memory, graphics memory, the BIOS data area, ROM tables). It
// works on the machine bound to the current run (machine.h binds it);
// nothing else of the virtual PC is visible to the program. The hardware's
// numbers (modes, ports, registers, BIOS data area) are named in hardware.h.
//
// Far pointers of the program are plain byte pointers: RealPtr turns a
// segment:offset into one. A buffer that the program passes in ES:DI (the
// VESA information blocks) is given as `Regs::buffer`.

#include <cstdint>

#include "platform/hardware.h"

namespace vague {

class Machine;

struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, es = 0;
    bool zero_flag = false;
    // What ES:DI names when a service fills a block of the program.
    std::uint8_t* buffer = nullptr;

    std::uint8_t al() const { return std::uint8_t(ax); }
    std::uint8_t ah() const { return std::uint8_t(ax >> 8); }
    std::uint8_t bl() const { return std::uint8_t(bx); }
    std::uint8_t bh() const { return std::uint8_t(bx >> 8); }
};

namespace pc {

// INT 10h: AH=00h mode set (AL=03h or 13h), AH=0Eh teletype (AL character,
// BL colour in graphics modes), AX=1130h font information (BH=03h: the ROM
// 8x8 font in ES:BP, CX bytes per character, DL rows - 1), AH=4Fh VESA.
void Int10(Regs& regs);
// INT 16h: AH=00h waits for a keystroke and removes it (AL character, AH scan
// code); AH=01h tells whether one waits (zero flag clear) and leaves it.
void Int16(Regs& regs);

std::uint8_t In(std::uint16_t port);
void Out(std::uint16_t port, std::uint8_t value);
// A 16-bit OUT: low byte to `port`, high byte to `port` + 1.
void OutWord(std::uint16_t port, std::uint16_t value);

// Real-mode memory.
std::uint8_t* RealPtr(std::uint16_t segment, std::uint16_t offset);
std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset);
void PokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);

}  // namespace pc
}  // namespace vague
