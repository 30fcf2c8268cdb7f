#pragma once
// The BIOS keyboard buffer of the virtual PC and the INT 16h services that
// read it. Like the PC BIOS's 16-slot ring at 0040:001E, it holds at most 15
// keystrokes; a keystroke that arrives when it is full is dropped (the BIOS
// beeps). A keystroke is a scan code (set 1, as a US-layout BIOS reports it)
// and a character code (0 for extended keys such as the arrows).

#include <array>
#include <cstddef>
#include <cstdint>

namespace vague {

class Machine;

struct Keystroke {
    std::uint8_t scan = 0;
    std::uint8_t character = 0;
    bool operator==(const Keystroke&) const = default;
};

class Keyboard {
  public:
    static constexpr std::size_t kCapacity = 15;

    explicit Keyboard(Machine& machine) : machine_(machine) {}

    // Hosts put keystrokes here. Returns false (and drops it) when full.
    bool Push(Keystroke key);
    bool full() const { return count_ == kCapacity; }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    void Clear() { head_ = count_ = 0; }

    // INT 16h AH=01h: the waiting keystroke, left in the buffer; nullptr when none.
    const Keystroke* Peek();
    // INT 16h AH=00h: waits until a keystroke is there, removes and returns it.
    Keystroke Read();

  private:
    Machine& machine_;
    std::array<Keystroke, kCapacity> ring_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace vague
