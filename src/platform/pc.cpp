#include "platform/pc.h"

#include <cassert>

#include "platform/machine.h"

namespace vague::pc {

namespace {
Machine* g_machine = nullptr;
// Bit 7 of AL in a mode set asks the BIOS to keep the video memory; both
// modes here are cleared whatever it says.
constexpr std::uint8_t kModeNumberMask = 0x7F;
}  // namespace

void Bind(Machine* machine) {
    g_machine = machine;
}

Machine& Bound() {
    assert(g_machine != nullptr && "no machine is bound to this run");
    return *g_machine;
}

void Int10(Regs& regs) {
    Machine& m = Bound();
    switch (regs.ah()) {
        case bios::kSetMode:
            m.vga().SetMode(regs.al() & kModeNumberMask);
            m.vbe().OnModeSet();
            break;
        case bios::kTeletype:
            m.vga().Teletype(regs.al(), regs.bl());
            break;
        case bios::kFont:
            if (regs.al() == bios::kFontInfo) {
                // Font information: BH=03h asks for the ROM 8x8 font. Every
                // other pointer request gets the same font, which is all this
                // BIOS has.
                regs.es = mem::kFont8Segment;
                regs.bp = mem::kFont8Offset;
                regs.cx = m.Word(mem::kBdaCharHeight);
                regs.dx = std::uint16_t((regs.dx & 0xFF00) | m.Byte(mem::kBdaRows));
            }
            break;
        case bios::kVbe:
            m.vbe().Call(regs);
            break;
        default:
            break;
    }
}

void Int16(Regs& regs) {
    Keyboard& keyboard = Bound().keyboard();
    switch (regs.ah()) {
        case bios::kReadKey:
        case bios::kReadExtendedKey: {
            Keystroke key = keyboard.Read();
            regs.ax = std::uint16_t(key.scan << 8 | key.character);
            break;
        }
        case bios::kPeekKey:
        case bios::kPeekExtendedKey: {
            const Keystroke* key = keyboard.Peek();
            regs.zero_flag = key == nullptr;
            if (key)
                regs.ax = std::uint16_t(key->scan << 8 | key->character);
            break;
        }
        default:
            break;
    }
}

std::uint8_t In(std::uint16_t port) {
    return Bound().vga().In(port);
}
void Out(std::uint16_t port, std::uint8_t value) {
    Bound().vga().Out(port, value);
}
void OutWord(std::uint16_t port, std::uint16_t value) {
    Bound().vga().OutWord(port, value);
}

std::uint8_t* RealPtr(std::uint16_t segment, std::uint16_t offset) {
    return Bound().At(segment, offset);
}
std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
    return *RealPtr(segment, offset);
}
void PokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    *RealPtr(segment, offset) = value;
}

}  // namespace vague::pc
