#pragma once
// Keys of a desktop keyboard as the keystrokes a US-layout PC BIOS puts in its
// buffer (INT 16h AH=00h: scan code of set 1, character code).
//
// Keys are named by their USB HID usage (the physical key: 04h is the key
// labelled A on a US keyboard, 28h Enter, 52h Up), which is also the numbering
// SDL uses for its scan codes. A key press gives a keystroke of its own for
// the keys that type no text (Esc, Enter, Backspace, Tab, F1-F10, arrows,
// Home, End, PgUp, PgDn, Ins, Del, the keypad without NumLock) and for Ctrl
// and Alt combinations; characters come from the host's text input instead,
// so a French or German layout types what its keys show, converted to code
// page 437, with the scan code of the key that typed them. Alt held while
// digits are typed on the keypad enters the code page 437 character of that
// decimal number when Alt is let go, as a BIOS does.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace vague::host {

namespace usage {
constexpr int kA = 0x04;
constexpr int kZ = 0x1D;
constexpr int k1 = 0x1E;
constexpr int k0 = 0x27;
constexpr int kEnter = 0x28;
constexpr int kEscape = 0x29;
constexpr int kBackspace = 0x2A;
constexpr int kTab = 0x2B;
constexpr int kSpace = 0x2C;
constexpr int kF1 = 0x3A;
constexpr int kF10 = 0x43;
constexpr int kF11 = 0x44;
constexpr int kF12 = 0x45;
constexpr int kInsert = 0x49;
constexpr int kHome = 0x4A;
constexpr int kPageUp = 0x4B;
constexpr int kDelete = 0x4C;
constexpr int kEnd = 0x4D;
constexpr int kPageDown = 0x4E;
constexpr int kRight = 0x4F;
constexpr int kLeft = 0x50;
constexpr int kDown = 0x51;
constexpr int kUp = 0x52;
constexpr int kKeypadDivide = 0x54;
constexpr int kKeypadMultiply = 0x55;
constexpr int kKeypadMinus = 0x56;
constexpr int kKeypadPlus = 0x57;
constexpr int kKeypadEnter = 0x58;
constexpr int kKeypad1 = 0x59;
constexpr int kKeypad9 = 0x61;
constexpr int kKeypad0 = 0x62;
constexpr int kKeypadPeriod = 0x63;
constexpr int kLeftAlt = 0xE2;
constexpr int kRightAlt = 0xE6;
}  // namespace usage

struct KeyPress {
    int usage = 0;
    // The character the key's layout gives it without modifiers, for Ctrl
    // combinations ('a' for the key that types a, wherever it lies); 0: none.
    char32_t layout_char = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;  // the left Alt; AltGr is a layout's shift, not Alt
    bool num_lock = false;
};

// The set 1 scan code of a key, 0 for keys the PC keyboard lacks.
std::uint8_t ScanCodeOf(int usage);

// Turns one keyboard's events into BIOS keystrokes. Events come in the
// order the host receives them: a key press, then the text it typed.
class KeyTranslator {
  public:
    // A key went down (or repeats). Returns the keystroke the key gives by
    // itself; none for keys whose characters come as text.
    std::optional<Keystroke> Press(const KeyPress& key);
    // A key went up. Letting Alt go ends a keypad entry.
    std::optional<Keystroke> Release(int usage);
    // Text typed by the last key press, UTF-8. Characters that code page 437
    // lacks are dropped. Text of a press that gave a keystroke of its own is
    // ignored (Alt+letter, Ctrl+letter).
    std::vector<Keystroke> Text(std::string_view utf8) const;
    // The host kept the last key press for itself: its text is not typed.
    void Consume() { press_gave_key_ = true; }

  private:
    int last_usage_ = 0;
    bool press_gave_key_ = false;
    bool alt_entry_active_ = false;
    int alt_entry_value_ = 0;
};

// A desktop keyboard's events typed into the BIOS buffer, as the window
// and the page both take them: each call translates and types, and returns
// how many keystrokes went in (a full buffer drops one, as the BIOS does).
class KeyInput {
  public:
    int Press(const KeyPress& key, Keyboard& keyboard) { return Type(keys_.Press(key), keyboard); }
    int Release(int usage, Keyboard& keyboard) { return Type(keys_.Release(usage), keyboard); }
    int Text(std::string_view utf8, Keyboard& keyboard) {
        int typed = 0;
        for (const Keystroke& key : keys_.Text(utf8))
            typed += Type(key, keyboard);
        return typed;
    }
    // The host kept the last key press for itself (KeyTranslator::Consume).
    void Consume() { keys_.Consume(); }

  private:
    static int Type(std::optional<Keystroke> key, Keyboard& keyboard) {
        return key && keyboard.Push(*key) ? 1 : 0;
    }
    KeyTranslator keys_;
};

}  // namespace vague::host
