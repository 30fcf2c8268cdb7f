// Desktop keys as the keystrokes of a US-layout PC BIOS, and text input from
// other layouts as code page 437 characters.
#include <gtest/gtest.h>

#include <set>

#include "host/core/keymap.h"
#include "support/test_pc.h"

namespace vague::host {
namespace {

// The tests fill this by position, so the order of the fields matters: {false, false, true} is Alt
// alone, and a fourth true adds NumLock.
struct Mods {
    bool shift = false, ctrl = false, alt = false, num_lock = false;
};

// Puts the modifiers before the layout's character because most cases have no character to give;
// KeyPress itself takes the character second. A layout_char of 0 means the test names none.
KeyPress Key(int u, Mods m = {}, char32_t layout_char = 0) {
    return {u, layout_char, m.shift, m.ctrl, m.alt, m.num_lock};
}

// An expected nullopt means that the press gives no keystroke by itself: either the character
// arrives later through Text, or the key has nothing to give.
TEST(KeyTranslator, KeysThatTypeNoTextGiveTheirBiosKeystrokes) {
    struct Case {
        const char* name;
        KeyPress key;
        std::optional<Keystroke> expected;
    };
    const Mods shift{true}, ctrl{false, true}, alt{false, false, true},
        num{false, false, false, true};
    const Mods num_shift{true, false, false, true};
    // Scan codes follow the key's position, while the control character follows the layout: usage
    // 0x14 with 'a' gives scan 10h and character 1, and 'z', the 26th letter, gives 1Ah. Function
    // keys move to another block of scan codes with each modifier, so F1 is 3Bh but Shift+F1 is
    // 54h. Keypad digits 1 to 9 have consecutive usages, so digit d is kKeypad1 + d - 1 and keypad
    // 7 is kKeypad1 + 6.
    const Case cases[] = {
        {"Esc", Key(usage::kEscape), Keystroke{0x01, 0x1B}},
        {"Enter", Key(usage::kEnter), Keystroke{0x1C, 0x0D}},
        {"keypad Enter", Key(usage::kKeypadEnter), Keystroke{0x1C, 0x0D}},
        {"Ctrl+Enter", Key(usage::kEnter, ctrl), Keystroke{0x1C, 0x0A}},
        {"Backspace", Key(usage::kBackspace), Keystroke{0x0E, 0x08}},
        {"Tab", Key(usage::kTab), Keystroke{0x0F, 0x09}},
        {"Shift+Tab", Key(usage::kTab, shift), Keystroke{0x0F, 0x00}},
        {"F1", Key(usage::kF1), Keystroke{0x3B, 0}},
        {"F10", Key(usage::kF10), Keystroke{0x44, 0}},
        {"Shift+F1", Key(usage::kF1, shift), Keystroke{0x54, 0}},
        {"Ctrl+F2", Key(usage::kF1 + 1, ctrl), Keystroke{0x5F, 0}},
        {"Alt+F10", Key(usage::kF10, alt), Keystroke{0x71, 0}},
        {"Up", Key(usage::kUp), Keystroke{0x48, 0}},
        {"Down", Key(usage::kDown), Keystroke{0x50, 0}},
        {"Left", Key(usage::kLeft), Keystroke{0x4B, 0}},
        {"Right", Key(usage::kRight), Keystroke{0x4D, 0}},
        {"Home", Key(usage::kHome), Keystroke{0x47, 0}},
        {"End", Key(usage::kEnd), Keystroke{0x4F, 0}},
        {"PgUp", Key(usage::kPageUp), Keystroke{0x49, 0}},
        {"PgDn", Key(usage::kPageDown), Keystroke{0x51, 0}},
        {"Ins", Key(usage::kInsert), Keystroke{0x52, 0}},
        {"Del", Key(usage::kDelete), Keystroke{0x53, 0}},
        {"grey Home with NumLock", Key(usage::kHome, num), Keystroke{0x47, 0}},
        {"Ctrl+Left", Key(usage::kLeft, ctrl), Keystroke{0x73, 0}},
        {"Ctrl+PgUp", Key(usage::kPageUp, ctrl), Keystroke{0x84, 0}},
        {"keypad 7 without NumLock is Home", Key(usage::kKeypad1 + 6), Keystroke{0x47, 0}},
        {"keypad 2 without NumLock is Down", Key(usage::kKeypad1 + 1), Keystroke{0x50, 0}},
        {"keypad 0 without NumLock is Ins", Key(usage::kKeypad0), Keystroke{0x52, 0}},
        {"keypad . without NumLock is Del", Key(usage::kKeypadPeriod), Keystroke{0x53, 0}},
        {"keypad 7 with NumLock types text", Key(usage::kKeypad1 + 6, num), std::nullopt},
        {"keypad 7 with NumLock and Shift is Home", Key(usage::kKeypad1 + 6, num_shift),
         Keystroke{0x47, 0}},
        {"keypad 5 without NumLock gives nothing", Key(usage::kKeypad1 + 4), std::nullopt},
        {"a letter types text", Key(usage::kA), std::nullopt},
        {"Ctrl+A where the layout has it (AZERTY: the Q key)", Key(0x14, ctrl, U'a'),
         Keystroke{0x10, 0x01}},
        {"Ctrl+Z", Key(usage::kZ, ctrl, U'z'), Keystroke{0x2C, 0x1A}},
        {"Alt+X", Key(0x1B, alt), Keystroke{0x2D, 0}},
        {"Alt+1", Key(usage::k1, alt), Keystroke{0x78, 0}},
        {"Alt+0", Key(usage::k0, alt), Keystroke{0x81, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A translator remembers the last press, so each case gets a new one and cannot be
        // affected by the case before it.
        KeyTranslator t;
        EXPECT_EQ(t.Press(c.key), c.expected);
    }
}

// Press and Text work as a pair here: the press gives nothing but leaves its key behind, and the
// text that follows takes that key's scan code.
TEST(KeyTranslator, TextBecomesCodePage437WithTheScanCodeOfItsKey) {
    struct Case {
        const char* name;
        int usage;  // the key pressed before the text; 0: none
        const char* text;
        std::vector<Keystroke> expected;
    };
    // All characters of one text share the scan code of the pressed key, as the dead key shows
    // with 1Ah twice. With no press before it, each character gets the scan code of its US key, so
    // '!' has 02h, that of the 1 key. A character outside code page 437 is dropped and gives an
    // empty list.
    const Case cases[] = {
        {"a on a US keyboard", usage::kA, "a", {{0x1E, 'a'}}},
        {"a on AZERTY (the Q key)", 0x14, "a", {{0x10, 'a'}}},
        {"é on AZERTY (the 2 key)", 0x1F, "é", {{0x03, 0x82}}},
        {"à on AZERTY (the 0 key)", usage::k0, "à", {{0x0B, 0x85}}},
        {"ü on QWERTZ", 0x2F, "ü", {{0x1A, 0x81}}},
        {"space", usage::kSpace, " ", {{0x39, ' '}}},
        {"keypad 7 with NumLock", usage::kKeypad1 + 6, "7", {{0x47, '7'}}},
        {"keypad /", usage::kKeypadDivide, "/", {{0x35, '/'}}},
        {"a dead key and a letter", 0x2F, "^x", {{0x1A, '^'}, {0x1A, 'x'}}},
        {"the euro sign is not in code page 437", 0x08, "€", {}},
        {"text without a key press (input method)", 0, "A!", {{0x1E, 'A'}, {0x02, '!'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyTranslator t;
        if (c.usage) {
            // NumLock is on for every case because the keypad 7 would otherwise give Home at once
            // instead of waiting for its text.
            EXPECT_FALSE(t.Press(Key(c.usage, {false, false, false, true})));
        }
        EXPECT_EQ(t.Text(c.text), c.expected);
    }
}

TEST(KeyTranslator, TextOfAKeyThatGaveItsOwnKeystrokeIsNotTypedAgain) {
    KeyTranslator t;
    // Ctrl+A has already given its keystroke, so the "a" that a desktop may still send as text has
    // to be swallowed, or the program would see two keys.
    EXPECT_EQ(t.Press(Key(0x14, {false, true}, U'a')), (Keystroke{0x10, 0x01}));
    EXPECT_TRUE(t.Text("a").empty());
    EXPECT_EQ(t.Press(Key(0x1B, {false, false, true})), (Keystroke{0x2D, 0}));
    EXPECT_TRUE(t.Text("x").empty());
    // The host's own keys.
    t.Press(Key(usage::kF11));
    // Consume marks the last press as used up by the host, so its text is dropped just like that
    // of a key which gave a keystroke.
    t.Consume();
    EXPECT_TRUE(t.Text("x").empty());
    // The next ordinary key types again.
    EXPECT_FALSE(t.Press(Key(0x1B)));
    // This is the same key as in the Alt case above; the new press without Alt has ended the
    // suppression, and the text takes its scan code 2Dh.
    EXPECT_EQ(t.Text("x"), (std::vector<Keystroke>{{0x2D, 'x'}}));
}

// The digits build a decimal number while Alt is down, and the character appears only when Alt is
// released, with scan code 0. Only the low byte is kept: 265 - 256 = 9.
TEST(KeyTranslator, AltAndKeypadDigitsEnterACharacterCode) {
    struct Case {
        const char* name;
        std::vector<int> digits;
        bool interrupted;
        std::optional<Keystroke> expected;
    };
    const Case cases[] = {
        {"200 is the character C8h", {2, 0, 0}, false, Keystroke{0, 0xC8}},
        {"130 is é", {1, 3, 0}, false, Keystroke{0, 0x82}},
        {"only the low byte counts", {2, 6, 5}, false, Keystroke{0, 0x09}},
        {"Alt alone gives nothing", {}, false, std::nullopt},
        {"another key in between spoils it", {6, 5}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyTranslator t;
        const Mods alt{false, false, true, true};
        EXPECT_FALSE(t.Press(Key(usage::kLeftAlt, alt)));
        for (int d : c.digits) {
            // Keypad 0 does not come before keypad 1 in the usage numbers, so it needs its own
            // constant.
            int u = d == 0 ? usage::kKeypad0 : usage::kKeypad1 + d - 1;
            EXPECT_FALSE(t.Press(Key(u, alt)));
            // The desktop may send the digit as text as well; it must not be typed, because it
            // already counts towards the code.
            EXPECT_TRUE(t.Text(std::string(1, char('0' + d))).empty());
        }
        if (c.interrupted)
            t.Press(Key(usage::kSpace, alt));
        EXPECT_EQ(t.Release(usage::kLeftAlt), c.expected);
        EXPECT_FALSE(t.Release(usage::kLeftAlt));  // and only once
    }
}

// KeyInput pushes what it translates straight into the keyboard buffer and returns how many
// keystrokes went in, so 0 can mean either a full buffer or a key that gave nothing.
TEST(KeyInput, TypesIntoTheBufferUntilItIsFullAndCountsWhatWentIn) {
    testing::TestPc pc;
    Keyboard& keyboard = pc.machine.keyboard();
    KeyInput input;
    KeyPress esc;
    esc.usage = usage::kEscape;
    for (std::size_t i = 0; i < Keyboard::kCapacity; ++i)
        EXPECT_EQ(input.Press(esc, keyboard), 1) << i;
    // Full: the BIOS drops the keystroke, and so do text and releases.
    EXPECT_EQ(input.Press(esc, keyboard), 0);
    EXPECT_EQ(input.Text("ab", keyboard), 0);
    EXPECT_EQ(keyboard.size(), Keyboard::kCapacity);
    keyboard.Clear();
    KeyPress a;
    a.usage = usage::kA;
    EXPECT_EQ(input.Press(a, keyboard), 0);           // its character comes as text
    // The text is three bytes of UTF-8 but two characters, and the count is of keystrokes, not
    // bytes.
    EXPECT_EQ(input.Text("a\xc3\xa9", keyboard), 2);  // a, then e acute in code page 437
    EXPECT_EQ(keyboard.Read(), (Keystroke{0x1E, 'a'}));
    EXPECT_EQ(keyboard.Read().character, 0x82);
}

// Two keys with the same scan code could not be told apart by a program that reads scan codes, so
// the set has to accept each one as new.
TEST(ScanCodes, EveryKeyOfThePcKeyboardHasItsOwnScanCode) {
    // Keys of the main block and the function keys: all distinct, all set.
    std::set<std::uint8_t> seen;
    // The range is in USB HID usage numbers, from the letter A to F12 at 45h.
    for (int u = usage::kA; u <= 0x45; ++u) {
        if (u == 0x39 || u == 0x32)  // Caps Lock is not translated; ISO # shares backslash
            continue;
        std::uint8_t scan = ScanCodeOf(u);
        EXPECT_NE(scan, 0) << u;
        EXPECT_TRUE(seen.insert(scan).second) << "usage " << u << " repeats " << int(scan);
    }
    // Usages outside the known range, negative ones included, must give 0, the value that stands
    // for no scan code.
    EXPECT_EQ(ScanCodeOf(-1), 0);
    EXPECT_EQ(ScanCodeOf(0x1000), 0);
}

}  // namespace
}  // namespace vague::host
