#include "host/core/keymap.h"

#include <array>

#include "platform/cp437.h"

namespace vague::host {

namespace {

// What a US keyboard types with each usage, unshifted and shifted: the scan
// code of a character that arrives as text without a key (an input method).
constexpr std::string_view kUsPlain =
    "abcdefghijklmnopqrstuvwxyz1234567890\r\x1b\b\t -=[]\\\\;'`,./";
constexpr std::string_view kUsShifted =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()\r\x1b\b\t _+{}||:\"~<>?";

std::uint8_t UsScanOfAscii(std::uint8_t c) {
    for (std::size_t i = 0; i < kUsPlain.size(); ++i) {
        if (std::uint8_t(kUsPlain[i]) == c || std::uint8_t(kUsShifted[i]) == c)
            return ScanCodeOf(int(0x04 + i));
    }
    return 0;
}

bool IsKeypadDigit(int u) {
    return (u >= usage::kKeypad1 && u <= usage::kKeypad9) || u == usage::kKeypad0;
}
int KeypadDigit(int u) {
    return u == usage::kKeypad0 ? 0 : u - usage::kKeypad1 + 1;
}

// The grey keys and the keypad's navigation keys: plain, Ctrl.
struct Navigation {
    int usage;
    int keypad_usage;
    std::uint8_t scan;
    std::uint8_t ctrl_scan;  // 0: Ctrl gives the plain code (AH=00h has none)
};
constexpr Navigation kNavigation[] = {
    {usage::kHome, 0x5F, 0x47, 0x77},   {usage::kUp, 0x60, 0x48, 0},
    {usage::kPageUp, 0x61, 0x49, 0x84}, {usage::kLeft, 0x5C, 0x4B, 0x73},
    {usage::kRight, 0x5E, 0x4D, 0x74},  {usage::kEnd, 0x59, 0x4F, 0x75},
    {usage::kDown, 0x5A, 0x50, 0},      {usage::kPageDown, 0x5B, 0x51, 0x76},
    {usage::kInsert, 0x62, 0x52, 0},    {usage::kDelete, 0x63, 0x53, 0},
};

}  // namespace

std::uint8_t ScanCodeOf(int usage) {
    return scan::ScanOfUsage(usage);
}

std::optional<Keystroke> KeyTranslator::Press(const KeyPress& key) {
    last_usage_ = key.usage;
    press_gave_key_ = false;
    auto gives = [&](std::uint8_t scan, std::uint8_t ch) -> std::optional<Keystroke> {
        press_gave_key_ = true;
        return Keystroke{scan, ch};
    };
    const int u = key.usage;

    if (u == usage::kLeftAlt && !alt_entry_active_) {
        alt_entry_active_ = true;
        alt_entry_value_ = -1;
        return std::nullopt;
    }
    if (key.alt && IsKeypadDigit(u)) {
        // Alt + keypad digits: a decimal character code, taken when Alt is
        // let go; only the low byte counts, as on a PC.
        press_gave_key_ = true;
        if (alt_entry_active_)
            alt_entry_value_ = (alt_entry_value_ < 0 ? 0 : alt_entry_value_) * 10 + KeypadDigit(u);
        return std::nullopt;
    }
    if (alt_entry_active_ && u != usage::kLeftAlt)
        alt_entry_value_ = -1;  // another key spoils the entry

    switch (u) {
        case usage::kEscape:
            return gives(0x01, 0x1B);
        case usage::kEnter:
        case usage::kKeypadEnter:
            return gives(0x1C, key.ctrl ? 0x0A : 0x0D);
        case usage::kBackspace:
            return gives(0x0E, key.ctrl ? 0x7F : 0x08);
        case usage::kTab:
            return gives(0x0F, key.shift ? 0x00 : 0x09);
        default:
            break;
    }
    if (u >= usage::kF1 && u <= usage::kF10) {
        int n = u - usage::kF1;
        std::uint8_t base = key.alt ? 0x68 : key.ctrl ? 0x5E : key.shift ? 0x54 : 0x3B;
        return gives(std::uint8_t(base + n), 0);
    }
    for (const Navigation& nav : kNavigation) {
        bool grey = u == nav.usage;
        // The keypad moves the cursor when NumLock is off, or on with Shift
        // held; otherwise it types digits, which come as text.
        bool pad = u == nav.keypad_usage && (key.num_lock == key.shift);
        if (grey || pad) {
            std::uint8_t scan = key.ctrl && nav.ctrl_scan ? nav.ctrl_scan : nav.scan;
            return gives(scan, 0);
        }
    }
    if (u == 0x5D && !key.num_lock)
        return std::nullopt;  // keypad 5 without NumLock: nothing
    if (key.alt && !key.ctrl) {
        if (u >= usage::kA && u <= usage::kZ)
            return gives(ScanCodeOf(u), 0);
        if (u >= usage::k1 && u <= usage::k0)
            return gives(std::uint8_t(0x78 + (u - usage::k1)), 0);  // Alt+1 ... Alt+0
    }
    if (key.ctrl && !key.alt && key.layout_char >= U'a' && key.layout_char <= U'z')
        return gives(ScanCodeOf(u), std::uint8_t(key.layout_char - U'a' + 1));
    return std::nullopt;
}

std::optional<Keystroke> KeyTranslator::Release(int usage) {
    if (usage != usage::kLeftAlt || !alt_entry_active_)
        return std::nullopt;
    alt_entry_active_ = false;
    int value = alt_entry_value_;
    alt_entry_value_ = -1;
    if (value < 0)
        return std::nullopt;
    return Keystroke{0, std::uint8_t(value & 0xFF)};
}

std::vector<Keystroke> KeyTranslator::Text(std::string_view utf8) const {
    std::vector<Keystroke> out;
    if (press_gave_key_)
        return out;
    while (!utf8.empty()) {
        std::size_t length = 0;
        auto c = cp437::DecodeUtf8(utf8, length);
        if (!c)
            break;
        utf8.remove_prefix(length);
        auto byte = cp437::FromUnicode(*c);
        if (!byte || *byte == 0)
            continue;
        std::uint8_t scan = last_usage_ ? ScanCodeOf(last_usage_) : UsScanOfAscii(*byte);
        out.push_back({scan, *byte});
    }
    return out;
}

}  // namespace vague::host
