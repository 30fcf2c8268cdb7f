// What the browser host decides without a browser: physical keys by their
// KeyboardEvent code, the names of uploaded pictures, the canvas's bytes.
#include "host/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "host/core/keymap.h"

namespace vague::host::web {
namespace {

TEST(WebKeys, CodesNameThePhysicalKeys) {
    struct Case {
        const char* code;
        int usage;
    };
    const Case cases[] = {
        {"KeyA", usage::kA},
        {"KeyZ", usage::kZ},
        {"KeyQ", 0x14},
        {"Digit1", usage::k1},
        {"Digit9", 0x26},
        {"Digit0", usage::k0},
        {"Enter", usage::kEnter},
        {"Escape", usage::kEscape},
        {"ArrowUp", usage::kUp},
        {"ArrowDown", usage::kDown},
        {"ArrowLeft", usage::kLeft},
        {"ArrowRight", usage::kRight},
        {"F1", usage::kF1},
        {"F10", usage::kF10},
        {"F12", usage::kF12},
        {"NumpadEnter", usage::kKeypadEnter},
        {"Numpad0", usage::kKeypad0},
        {"Numpad9", usage::kKeypad9},
        {"AltLeft", usage::kLeftAlt},
        {"AltRight", usage::kRightAlt},
        {"IntlBackslash", 0x64},
        {"Comma", 0x36},
        // Not keys of a PC keyboard, or not codes at all.
        {"", 0},
        {"Key", 0},
        {"Keya", 0},
        {"KeyAA", 0},
        {"Digit", 0},
        {"DigitX", 0},
        {"enter", 0},
        {"MetaLeft", 0},
        {"Unidentified", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsageOfKeyCode(c.code), c.usage) << c.code;
    // Every named code gives a key the PC keyboard has.
    for (const char* code : {"Tab", "Backspace", "Home", "End", "PageUp", "PageDown", "Insert",
                             "Delete", "NumpadAdd", "Space", "Backquote"}) {
        int usage = UsageOfKeyCode(code);
        EXPECT_NE(ScanCodeOf(usage), 0) << code;
    }
}

TEST(WebKeys, UploadNamesAreNamesTheProgramCanOpen) {
    struct Case {
        std::string chosen;
        std::string given;
    };
    const Case cases[] = {
        {"photo.pcx", "photo.pcx"},
        {"photo-été.pcx", "photo-été.pcx"},  // code page 437 has é
        {"wave", "wave"},                    // the program adds .pcx itself
        {"€uro.pcx", "image.pcx"},           // the euro sign is not in code page 437
        {"日本.PCX", "image.PCX"},
        {"a/b.pcx", "image.pcx"},
        {"a\\b.pcx", "image.pcx"},
        {"..", "image.pcx"},
        {".", "image.pcx"},
        {"", "image.pcx"},
        {"tab\there.pcx", "image.pcx"},
        {"€uro.€", "image.pcx"},
        {"€uro.", "image.pcx"},
        {std::string(255, 'x') + ".pcx", "image.pcx"},
        {std::string(251, 'x') + ".pc", std::string(251, 'x') + ".pc"},
        {std::string(251, 'x'), std::string(251, 'x')},
        {std::string(252, 'x'), "image.pcx"},  // no room for the .pcx the program adds
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadName(c.chosen), c.given) << c.chosen;
}

TEST(WebKeys, CanvasBytesAreRedGreenBlueAlpha) {
    const std::uint32_t pixels[] = {0xFF102030, 0x80A0B0C0, 0x00000000};
    std::uint8_t out[12] = {};
    ToCanvasBytes(pixels, 3, out);
    const std::uint8_t want[12] = {0x10, 0x20, 0x30, 0xFF, 0xA0, 0xB0, 0xC0, 0x80, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
}

}  // namespace
}  // namespace vague::host::web
