#pragma once
// The BIOS keyboard buffer of the virtual PC and the INT 16h services that
// read it. Like the PC BIOS's 16-slot ring at 0040:001E, it holds at most 15
// keystrokes; a keystroke that arrives when it is full is dropped (the BIOS
// beeps). A keystroke is a scan code (set 1, as a US-layout BIOS reports it)
// and a character code (0 for extended keys such as the arrows).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vague {

class Machine;

struct Keystroke {
    std::uint8_t scan = 0;
    std::uint8_t character = 0;
    bool operator==(const Keystroke&) const = default;
};

// The keys of a US-layout PC keyboard, written down once for every way a
// keystroke reaches the buffer (the key script, a window's keys, a
// terminal's bytes, a page's key codes).
namespace scan {

// Set 1 scan codes of the keys that type no printable character.
constexpr std::uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C, kSpace = 0x39,
                       kF1 = 0x3B, kF10 = 0x44, kF11 = 0x57, kF12 = 0x58, kHome = 0x47, kUp = 0x48,
                       kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F, kDown = 0x50,
                       kPgDn = 0x51, kIns = 0x52, kDel = 0x53;

// The scan code of the key that types printable ASCII character `c`
// (20h-7Eh; shifted and unshifted characters share their key's code), 0 for
// any other byte.
std::uint8_t ScanOfAscii(std::uint8_t c);

// The keystroke of a key named in lower case (esc enter backspace tab space
// left right up down home end pgup pgdn ins del f1..f10), as the BIOS
// reports it: extended keys have character code 0.
std::optional<Keystroke> Named(std::string_view lower_case_name);

// The scan code of the key a USB HID usage names (04h the key labelled A,
// 52h Up; SDL numbers its scan codes so too), for the keys of a 102-key PC
// keyboard; 0 for the others. The keypad and grey keys that send an E0h
// prefix give their plain scan code, as INT 16h AH=00h reports them.
std::uint8_t ScanOfUsage(int usage);

}  // namespace scan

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
