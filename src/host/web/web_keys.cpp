/*
 * Pure conversions between the page's values and the program's, with no state kept from one call
 * to the next. Key codes are computed for letters and digits and looked up in a table for the
 * rest. Upload names go through one test, which the user's own name and then a built substitute
 * may pass before a fixed name is taken. Pixels are split by shifts, so the result does not depend
 * on the processor's byte order.
 */
#include "host/web/web_keys.h"

#include <array>
#include <utility>

#include "platform/cp437.h"
#include "platform/pstring.h"

namespace vague::host::web {

namespace {

// The names of the UI Events KeyboardEvent code values, beside their usage.
constexpr std::array<std::pair<std::string_view, int>, 68> kNamedCodes{{
    {"Enter", 0x28},
    {"Escape", 0x29},
    {"Backspace", 0x2A},
    {"Tab", 0x2B},
    {"Space", 0x2C},
    {"Minus", 0x2D},
    {"Equal", 0x2E},
    {"BracketLeft", 0x2F},
    {"BracketRight", 0x30},
    {"Backslash", 0x31},
    {"IntlHash", 0x32},
    {"Semicolon", 0x33},
    {"Quote", 0x34},
    {"Backquote", 0x35},
    {"Comma", 0x36},
    {"Period", 0x37},
    {"Slash", 0x38},
    {"CapsLock", 0x39},
    {"F1", 0x3A},
    {"F2", 0x3B},
    {"F3", 0x3C},
    {"F4", 0x3D},
    {"F5", 0x3E},
    {"F6", 0x3F},
    {"F7", 0x40},
    {"F8", 0x41},
    {"F9", 0x42},
    {"F10", 0x43},
    {"F11", 0x44},
    {"F12", 0x45},
    {"PrintScreen", 0x46},
    {"ScrollLock", 0x47},
    {"Pause", 0x48},
    {"Insert", 0x49},
    {"Home", 0x4A},
    {"PageUp", 0x4B},
    {"Delete", 0x4C},
    {"End", 0x4D},
    {"PageDown", 0x4E},
    {"ArrowRight", 0x4F},
    {"ArrowLeft", 0x50},
    {"ArrowDown", 0x51},
    {"ArrowUp", 0x52},
    {"NumLock", 0x53},
    {"NumpadDivide", 0x54},
    {"NumpadMultiply", 0x55},
    {"NumpadSubtract", 0x56},
    {"NumpadAdd", 0x57},
    {"NumpadEnter", 0x58},
    {"Numpad1", 0x59},
    {"Numpad2", 0x5A},
    {"Numpad3", 0x5B},
    {"Numpad4", 0x5C},
    {"Numpad5", 0x5D},
    {"Numpad6", 0x5E},
    {"Numpad7", 0x5F},
    {"Numpad8", 0x60},
    {"Numpad9", 0x61},
    {"Numpad0", 0x62},
    {"NumpadDecimal", 0x63},
    {"IntlBackslash", 0x64},
    {"ControlLeft", 0xE0},
    {"ShiftLeft", 0xE1},
    {"AltLeft", 0xE2},
    {"ControlRight", 0xE4},
    {"ShiftRight", 0xE5},
    {"AltRight", 0xE6},
    {"ContextMenu", 0x65},
}};

bool Usable(std::string_view utf8) {
    if (utf8.empty() || utf8 == "." || utf8 == ".." ||
        utf8.find_first_of("/\\") != std::string_view::npos)
        return false;
    // Length is measured after the conversion, where a character takes one byte: an accented
    // letter that is two bytes in UTF-8 counts once.
    auto cp437 = cp437::FromUtf8(utf8);
    if (!cp437)
        return false;
    // The program adds ".pcx" to a name without an extension in the same
    // counted string.
    std::size_t dot = cp437->find_last_of('.');
    // Without a dot, four bytes stay free for the added ".pcx"; with one, the name may fill the
    // whole string.
    std::size_t room = dot == std::string::npos ? PString::kMax - 4 : PString::kMax;
    if (cp437->size() > room)
        return false;
    // Control characters would show as glyphs in reports but name nothing
    // the user typed.
    for (unsigned char c : *cp437) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

}  // namespace

int UsageOfKeyCode(std::string_view code) {
    // The size test comes first, so code[3] exists when it is read. "KeyC" gives 0x04 + 2 = 0x06.
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return 0x04 + (code[3] - 'A');
    // HID puts 0 after 9: "Digit1" gives 0x1E, "Digit9" 0x26 and "Digit0" 0x27.
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
        return code[5] == '0' ? 0x27 : 0x1E + (code[5] - '1');
    for (const auto& [name, usage] : kNamedCodes) {
        if (name == code)
            return usage;
    }
    return 0;
}

std::string UploadName(std::string_view utf8_name) {
    if (Usable(utf8_name))
        return std::string(utf8_name);
    std::size_t dot = utf8_name.find_last_of('.');
    if (dot != std::string_view::npos && dot + 1 < utf8_name.size()) {
        // The substitute is tested again because the extension itself can hold a separator or a
        // character that code page 437 lacks. A name that ends in a dot has no extension to keep
        // and gets the fixed name.
        std::string name = "image" + std::string(utf8_name.substr(dot));
        if (Usable(name))
            return name;
    }
    return "image.pcx";
}

void ToCanvasBytes(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t p = pixels[i];
        // 0xFF102030 becomes the bytes 10 20 30 FF; `out` must have room for 4 * count bytes.
        out[4 * i] = std::uint8_t(p >> 16);
        out[4 * i + 1] = std::uint8_t(p >> 8);
        out[4 * i + 2] = std::uint8_t(p);
        out[4 * i + 3] = std::uint8_t(p >> 24);
    }
}

}  // namespace vague::host::web
