/*
 * Constant tables turn characters, key names and USB HID usages into scan codes, and a ring buffer
 * queues the resulting keystrokes. Hosts add at the tail with Push, while Int16 takes from the
 * head through Peek and Read. Both of these call the host's KeyboardService before they look at
 * the ring, which gives the host its chance to push waiting input.
 */
#include "platform/keyboard.h"

#include "platform/machine.h"

namespace vague {

namespace scan {

namespace {

// Indexed by character minus 0x20. 'A' (index 33) and 'a' (index 65) both give 0x1E, because shift
// does not change the key.
constexpr std::uint8_t kAsciiScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

struct NamedKey {
    std::string_view name;
    Keystroke key;
};
constexpr NamedKey kNamedKeys[] = {
    {"esc", {kEsc, 0x1B}},  {"enter", {kEnter, 0x0D}}, {"backspace", {kBackspace, 0x08}},
    {"tab", {kTab, 0x09}},  {"space", {kSpace, 0x20}}, {"left", {kLeft, 0}},
    {"right", {kRight, 0}}, {"up", {kUp, 0}},          {"down", {kDown, 0}},
    {"home", {kHome, 0}},   {"end", {kEnd, 0}},        {"pgup", {kPgUp, 0}},
    {"pgdn", {kPgDn, 0}},   {"ins", {kIns, 0}},        {"del", {kDel, 0}},
    {"f1", {kF1, 0}},       {"f2", {kF1 + 1, 0}},      {"f3", {kF1 + 2, 0}},
    {"f4", {kF1 + 3, 0}},   {"f5", {kF1 + 4, 0}},      {"f6", {kF1 + 5, 0}},
    {"f7", {kF1 + 6, 0}},   {"f8", {kF1 + 7, 0}},      {"f9", {kF1 + 8, 0}},
    {"f10", {kF10, 0}},
};

// By USB HID usage; the letters and digits from the ASCII table, so that
// the two cannot disagree.
constexpr std::array<std::uint8_t, 0x68> kScanOfUsage = [] {
    // Zero-filled first, so a usage that gets no entry below, such as 0x46, reads as 0.
    std::array<std::uint8_t, 0x68> t{};
    for (int i = 0; i < 26; ++i)
        t[0x04 + i] = kAsciiScan['a' + i - 0x20];
    // Digits are computed from their row order: usage 0x27 (i = 9) gives 0x0B, the same code
    // kAsciiScan holds for '0'.
    for (int i = 0; i < 10; ++i)
        t[0x1E + i] = std::uint8_t(0x02 + i);  // 1-9 then 0: 02h-0Bh
    t[0x28] = kEnter;
    t[0x29] = kEsc;
    t[0x2A] = kBackspace;
    t[0x2B] = kTab;
    t[0x2C] = kSpace;
    t[0x2D] = 0x0C;  // - _
    t[0x2E] = 0x0D;  // = +
    t[0x2F] = 0x1A;  // [ {
    t[0x30] = 0x1B;  // ] }
    t[0x31] = 0x2B;  // \ |
    t[0x32] = 0x2B;  // the ISO key left of Enter
    t[0x33] = 0x27;  // ; :
    t[0x34] = 0x28;  // ' "
    t[0x35] = 0x29;  // ` ~
    t[0x36] = 0x33;  // , <
    t[0x37] = 0x34;  // . >
    t[0x38] = 0x35;  // / ?
    for (int i = 0; i < 10; ++i)
        t[0x3A + i] = std::uint8_t(kF1 + i);  // F1-F10
    // F11 and F12 do not follow F10 (0x44) in scan code order, so the loop above cannot cover
    // them.
    t[0x44] = kF11;
    t[0x45] = kF12;
    t[0x49] = kIns;
    t[0x4A] = kHome;
    t[0x4B] = kPgUp;
    t[0x4C] = kDel;
    t[0x4D] = kEnd;
    t[0x4E] = kPgDn;
    t[0x4F] = kRight;
    t[0x50] = kLeft;
    t[0x51] = kDown;
    t[0x52] = kUp;
    t[0x54] = 0x35;    // keypad /
    t[0x55] = 0x37;    // keypad *
    t[0x56] = 0x4A;    // keypad -
    t[0x57] = 0x4E;    // keypad +
    t[0x58] = kEnter;  // keypad Enter
    // Keypad digits share the navigation keys' codes: 7 is usage 0x5F, index 6, kHome.
    constexpr std::uint8_t kPad[9] = {kEnd, kDown, kPgDn, kLeft, 0x4C, kRight, kHome, kUp, kPgUp};
    for (int i = 0; i < 9; ++i)
        t[0x59 + i] = kPad[i];  // keypad 1-9
    t[0x62] = kIns;             // keypad 0
    t[0x63] = kDel;             // keypad .
    t[0x64] = 0x56;             // the ISO key left of Z
    return t;
}();

}  // namespace

std::uint8_t ScanOfAscii(std::uint8_t c) {
    return c >= 0x20 && c <= 0x7E ? kAsciiScan[c - 0x20] : 0;
}

std::optional<Keystroke> Named(std::string_view lower_case_name) {
    // The match is exact and case-sensitive; "f11" has no entry and gives nullopt.
    for (const NamedKey& k : kNamedKeys) {
        if (lower_case_name == k.name)
            return k.key;
    }
    return std::nullopt;
}

std::uint8_t ScanOfUsage(int usage) {
    return usage >= 0 && std::size_t(usage) < kScanOfUsage.size() ? kScanOfUsage[std::size_t(usage)]
                                                                  : 0;
}

}  // namespace scan

bool Keyboard::Push(Keystroke key) {
    // Must come first: with 15 queued, the tail slot computed below is the head, and the oldest
    // keystroke would be overwritten.
    if (full())
        return false;
    // The tail is derived, not stored: head 13 with 4 queued gives 17 % 15 = slot 2.
    ring_[(head_ + count_) % kCapacity] = key;
    ++count_;
    return true;
}

// The pointer refers to the ring slot itself, so use it before a Read or Clear frees that slot for
// reuse.
const Keystroke* Keyboard::Peek() {
    machine_.host().KeyboardService(false);
    return empty() ? nullptr : &ring_[head_];
}

Keystroke Keyboard::Read() {
    machine_.host().KeyboardService(empty());
    // Rechecked after each service call, since removing from an empty ring would wrap the unsigned
    // count_.
    while (empty())
        machine_.host().KeyboardService(true);
    Keystroke key = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return key;
}

}  // namespace vague
