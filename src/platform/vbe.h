#pragma once
// The VESA BIOS Extension of the virtual PC (INT 10h AH=4Fh).

#include <cstdint>

namespace vague {

class Machine;
struct Regs;

class Vbe {
  public:
    explicit Vbe(Machine& machine) : machine_(machine) {}
    void PowerOn();
    // INT 10h with AH=4Fh. `buffer` is what ES:DI names for functions 00h and
    // 01h: a block in the program's memory.
    void Call(Regs& regs);

  private:
    Machine& machine_;
};

}  // namespace vague
