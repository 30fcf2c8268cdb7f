// The line editor, driven by keystrokes through the BIOS keyboard buffer.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/readline.h"
#include "console/textscr.h"
#include "platform/pstring.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::TestPc;

// The three attributes differ from each other and from the 07h of scrolled-in blanks, so the
// attribute byte of a cell tells whether it shows field text, an unused field cell, background or
// a row brought in by a scroll.
constexpr std::uint8_t kAttr = 0x3F, kBlank = 0x1E, kMarkAttr = 0x70;

// Gives the editor one keystroke each time it waits for a key, and runs the
// probes queued in front of that keystroke first: a probe sees the screen
// and the cursor after every key before it has been handled.
class ScriptHost : public testing::TestHost {
  public:
    // Polls and waits both reach this code, and both can deliver a step. A keystroke still in the
    // buffer means the editor has not taken it yet, so nothing is added and no probe runs. An
    // empty buffer means the editor has come back for more, which is the moment the queued probes
    // need.
    void KeyboardService(bool wait_for_key) override {
        Keyboard& keyboard = machine->keyboard();
        if (!keyboard.empty())
            return;
        while (!steps.empty() && steps.front().probe) {
            // The closure is moved out and its step popped before the call, so the deque no longer
            // owns what is running and a probe may itself change the queue.
            auto probe = std::move(steps.front().probe);
            steps.pop_front();
            probe();
        }
        if (!steps.empty()) {
            keyboard.Push(steps.front().key);
            steps.pop_front();
        } else if (wait_for_key) {
            // A read that waits with an empty script would otherwise wait forever, so the
            // exception ends the call. A poll in the same state just returns and sees no key.
            throw testing::NoMoreKeys();
        }
    }

    // A step is either a key or a probe: when the probe is set, the key beside it is ignored.
    struct Step {
        Keystroke key;
        std::function<void()> probe;
    };
    std::deque<Step> steps;
    // Must be set before the machine calls the host, because KeyboardService dereferences it at
    // once. SetUp sets it before set_host for that reason.
    Machine* machine = nullptr;
};

// Key codes as ReadKey gives them, typed back as keystrokes: codes of 80h
// and more as extended keys (scan code = code without bit 7), the others as
// characters. Both read as the same key code.
std::string K(std::uint8_t code) {
    // The code passes through char unchanged in its bits. Keys casts it back to an unsigned byte,
    // so codes of 80h and more survive the trip.
    return std::string(1, char(code));
}
// One-byte strings rather than numbers, so that a whole key sequence can be joined with + and cut
// with substr, one byte for each key.
const std::string kEnter = K(keys::kEnter), kEsc = K(keys::kEsc), kBs = K(keys::kBackspace),
                  kIns = K(keys::kIns), kDel = K(keys::kDel), kHome = K(keys::kHome),
                  kEnd = K(keys::kEnd), kLeft = K(keys::kLeft), kRight = K(keys::kRight),
                  kUp = K(keys::kUp), kDown = K(keys::kDown);

// Capitals A to Z, repeating: Letters(13) ends in M. They differ from the small letters that mark
// the background rows and from the small letters the cases type, so a misplaced character shows.
std::string Letters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += char('A' + i % 26);
    return s;
}

// Each test gets its own emulated machine and script, but the state of textscr is global and
// outlives a test, so SetUp has to renew it.
class LineEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        textscr::Reset();
        textscr::Init();
        host.machine = &pc.machine;
        pc.machine.set_host(host);
    }

    // A row takes 160 bytes: the character of a cell lies at the even offset, its attribute at the
    // odd one after it.
    std::uint8_t* Text() { return pc.machine.text_memory(); }

    // Gives each row its own letter, 'a' on row 0 to 'y' on row 24, so ExpectScreen can tell how
    // many rows the screen has moved.
    void MarkRows() {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                Text()[160 * r + 2 * c] = std::uint8_t('a' + r);
                Text()[160 * r + 2 * c + 1] = kMarkAttr;
            }
    }

    void PlaceCursor(int column, int row) {
        textscr::GotoXY(std::uint8_t(column), std::uint8_t(row));
    }

    // Appends to the script without running anything; the keys are taken later, inside ReadLine.
    // Up, code C8h, becomes scan 48h with character 0, while 'a' becomes scan 0 with character
    // 'a'.
    void Keys(const std::string& codes) {
        for (char ch : codes) {
            // Plain char may be signed, in which case C8h would be negative and fail the
            // comparison with 80h.
            auto code = std::uint8_t(ch);
            if (code >= 0x80)
                host.steps.push_back({{std::uint8_t(code & 0x7F), 0}, {}});
            else
                host.steps.push_back({{0, code}, {}});
        }
    }
    // Runs when the editor asks for the key queued after it. A probe placed behind the key that
    // ends the call would not run in that call, so the tests queue it before the last key.
    void Probe(std::function<void()> probe) { host.steps.push_back({{}, std::move(probe)}); }

    // Checks the BIOS bytes and the hardware cursor separately, since they are stored in different
    // places. EndPosition is (0,25), which gives CRTC location 2000, the cell just after the last
    // one on the screen.
    void ExpectCursor(int column, int row) {
        EXPECT_EQ(pc.CursorColumn(), column);
        EXPECT_EQ(pc.CursorRow(), row);
        EXPECT_EQ(pc.machine.vga().cursor_location(), 80 * row + column) << "CRTC location";
    }

    // Marked rows moved up by `scrolls`, with the field of `cells` cells at
    // cell index `field` showing `shown` in kAttr and blanks in kBlank.
    void ExpectScreen(int scrolls, int field, int cells, const std::string& shown) {
        for (int cell = 0; cell < 2000; ++cell) {
            // The cell now shows what stood `scrolls` rows lower. With 2 scrolls, row 22 shows the
            // old row 24, and rows 23 and 24 map to 25 and 26, which did not exist and so must be
            // grey blanks.
            int row = cell / 80 + scrolls;
            std::uint8_t ch = row < 25 ? std::uint8_t('a' + row) : 0x20;
            std::uint8_t attr = row < 25 ? kMarkAttr : 0x07;
            // The field is laid over the background. The index is negative for cells before the
            // field, and a field may run on over row ends because cells are counted straight
            // through.
            int i = cell - field;
            if (i >= 0 && i < cells) {
                ch = i < int(shown.size()) ? std::uint8_t(shown[i]) : 0x20;
                attr = i < int(shown.size()) ? kAttr : kBlank;
            }
            // Stops at the first wrong cell, as one shifted row would otherwise report a failure
            // for each of its cells.
            if (Text()[2 * cell] != ch || Text()[2 * cell + 1] != attr) {
                ADD_FAILURE() << "cell (" << cell % 80 << "," << cell / 80 << ") holds "
                              << int(Text()[2 * cell]) << "/" << int(Text()[2 * cell + 1])
                              << ", expected " << int(ch) << "/" << int(attr);
                return;
            }
        }
    }

    // Declared before the machine, so it is destroyed after it: the machine holds a reference to
    // this host until its own end.
    ScriptHost host;
    TestPc pc;
};

// Positions count from 1, and the one after the last character is valid too: "abc" starts at
// position 4, and a full 13-cell field at 14. In "insert in the middle", two Lefts go from 5 to 3,
// x goes in front of c, and the position becomes 4. Backspace from the same place removes b and
// ends at 2, whereas Del removes the character at the position and stays there.
TEST_F(LineEditor, EditingKeys) {
    struct Case {
        const char* name;
        std::string initial;
        std::string keys;  // the last one ends the call
        bool result;
        std::string line;
        std::string shown;  // the field's text cells at the end
        int position;       // before the last key
    };
    const std::string full = Letters(13);
    const Case cases[] = {
        {"Enter on an empty field", "", kEnter, true, "", "", 1},
        {"typing three letters", "", "abc" + kEnter, true, "abc", "abc", 4},
        {"the text is shown first and may be edited", "abc", "d" + kEnter, true, "abcd", "abcd", 5},
        {"overwrite at Home keeps the length", "abc", kHome + "x" + kEnter, true, "xbc", "xbc", 2},
        {"insert at Home moves the text right", "abc", kIns + kHome + "x" + kEnter, true, "xabc",
         "xabc", 2},
        {"insert in the middle", "abcd", kLeft + kLeft + kIns + "x" + kEnter, true, "abxcd",
         "abxcd", 4},
        {"insert into a full field is ignored", full, kIns + kHome + "x" + kEnter, true, full, full,
         1},
        {"overwrite after the end of a full field is ignored", full, "x" + kEnter, true, full, full,
         14},
        {"overwrite of the last character of a full field", full, kLeft + "x" + kEnter, true,
         full.substr(0, 12) + "x", full.substr(0, 12) + "x", 14},
        {"Ins twice goes back to overwrite", "abcd", kHome + kIns + "x" + kIns + "y" + kEnter, true,
         "xybcd", "xybcd", 3},
        {"Backspace after the last character", "abc", kBs + kEnter, true, "ab", "ab", 3},
        {"Backspace inside the text", "abcd", kLeft + kLeft + kBs + kEnter, true, "acd", "acd", 2},
        {"Backspace on the first character does nothing", "abc", kHome + kBs + kEnter, true, "abc",
         "abc", 1},
        {"Backspace on an empty text does nothing", "", kBs + kBs + kEnter, true, "", "", 1},
        {"Del inside the text", "abcd", kHome + kRight + kDel + kEnter, true, "acd", "acd", 2},
        {"Del on the last character", "abcd", kLeft + kDel + kEnter, true, "abc", "abc", 4},
        {"Del after the last character does nothing", "abcd", kDel + kEnter, true, "abcd", "abcd",
         5},
        {"Left on the first character does nothing", "abc", kHome + kLeft + "x" + kEnter, true,
         "xbc", "xbc", 2},
        {"Right after the last character does nothing", "ab", kRight + "c" + kEnter, true, "abc",
         "abc", 4},
        {"Right inside", "abc", kHome + kRight + "x" + kEnter, true, "axc", "axc", 3},
        {"End after Home", "abc", kHome + kEnd + "d" + kEnter, true, "abcd", "abcd", 5},
        {"Up and Down do nothing in a one-row text", "abc", kHome + kUp + kDown + kEnter, true,
         "abc", "abc", 4},
        {"Tab, F1, F10, PgUp and PgDn do nothing", "a",
         K(keys::kTab) + K(keys::kF1) + K(keys::kF10) + K(keys::kPgUp) + K(keys::kPgDn) + "b" +
             kEnter,
         true, "ab", "ab", 3},
        {"control codes, high characters and other extended keys are entered", "",
         "\x01\x7F\x82" + K(0xC5) + K(0x84) + kEnter, true, "\x01\x7F\x82\xC5\x84",
         "\x01\x7F\x82\xC5\x84", 6},
        {"Esc empties the line and leaves the field shown", "ab", "cd" + kEsc, false, "", "abcd",
         5},
        {"a longer line is cut to the field", Letters(20), kEnter, true, full, full, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Steps left over from a case that failed would otherwise be fed to this one.
        host.steps.clear();
        MarkRows();
        PlaceCursor(0, 1);
        // A value that the editor is not given, so the checks can tell its own use of TextAttr
        // during the edit from the restored value after it.
        textscr::state.TextAttr = 0x5A;
        // The last key is held back so the probe runs between it and the others. With Enter as the
        // sole key this part is empty, and the probe sees the field as it was first drawn.
        Keys(c.keys.substr(0, c.keys.size() - 1));
        Probe([&] {
            SCOPED_TRACE("before the last key");
            ExpectCursor(c.position - 1, 1);
            EXPECT_EQ(textscr::state.TextAttr, kAttr);
        });
        Keys(c.keys.substr(c.keys.size() - 1));
        PString line(c.initial);
        // The line carries the initial text in and the result out. After Esc it comes back empty
        // with a result of false, though the field still shows the text, which is why the table
        // has both `line` and `shown`.
        bool result = textscr::ReadLine(line, 13, kAttr, kBlank);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(line.str(), c.line);
        ExpectScreen(0, 80, 13, c.shown);
        ExpectCursor(0, 2);
        EXPECT_EQ(textscr::state.TextAttr, 0x5A);
        EXPECT_TRUE(host.steps.empty()) << "every key was read";
    }
}

// Covers where the field lands and when the screen scrolls. A field of n cells from cell s fits
// while s + n is at most 2000; 13 cells from (67,24) reach exactly 2000, so nothing scrolls and
// the cursor ends at EndPosition.
TEST_F(LineEditor, FieldPlacesOnTheScreen) {
    struct Case {
        const char* name;
        int column, row;  // cursor at the call
        std::uint8_t max_len;
        std::string initial, keys;
        int before_column, before_row;  // cursor before the last key
        int scrolls;                    // of the whole screen, by the end
        int field;                      // first cell of the field at the end
        int after_column, after_row;
    };
    // From (75,24), cell 1995, 13 cells would end at 2008: one scroll moves the start to row 23
    // before editing, and the line feed after Enter scrolls again, leaving the field on row 22.
    // For 255 cells from row 23 the end is 2095, so two scrolls come first and one at the end.
    const Case cases[] = {
        {"13 cells from (0,1)", 0, 1, 13, "", "abc" + kEnter, 3, 1, 0, 80, 0, 2},
        {"a field across a row end", 75, 3, 13, "", Letters(7) + kEnter, 2, 4, 0, 80 * 3 + 75, 0,
         5},
        {"a field that ends at a row end needs no line feed", 67, 2, 13, "", "ab" + kEnter, 69, 2,
         0, 80 * 2 + 67, 0, 3},
        {"a field on row 24 scrolls once at the end", 0, 24, 13, "", "ab" + kEnter, 2, 24, 1,
         80 * 23, 0, 24},
        {"a field ending on the last cell typed full", 67, 24, 13, "", Letters(13) + kEnter, 0, 25,
         0, 80 * 24 + 67, 0, 25},
        {"Left from EndPosition", 67, 24, 13, Letters(13), kLeft + kEnter, 79, 24, 0, 80 * 24 + 67,
         0, 25},
        {"Backspace from EndPosition", 67, 24, 13, Letters(13), kBs + kBs + kEnter, 78, 24, 0,
         80 * 24 + 67, 0, 25},
        {"Del before the last cell", 67, 24, 13, Letters(13), kLeft + kLeft + kDel + kEnter, 78, 24,
         0, 80 * 24 + 67, 0, 25},
        {"insert up to the last cell", 67, 24, 13, Letters(12), kIns + kHome + "z" + kEnter, 68, 24,
         0, 80 * 24 + 67, 0, 25},
        // A field that does not fit is first brought onto the screen.
        {"a field past the end starts higher", 75, 24, 13, "", "ab" + kEnter, 77, 23, 2,
         80 * 22 + 75, 0, 24},
        {"a field from EndPosition", 0, 25, 13, "", "ab" + kEnter, 2, 24, 2, 80 * 23, 0, 24},
        {"255 cells from row 23", 0, 23, 0, "", "ab" + kEnter, 2, 21, 3, 80 * 20, 0, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.steps.clear();
        MarkRows();
        PlaceCursor(c.column, c.row);
        Keys(c.keys.substr(0, c.keys.size() - 1));
        Probe([&] {
            SCOPED_TRACE("before the last key");
            ExpectCursor(c.before_column, c.before_row);
        });
        Keys(c.keys.substr(c.keys.size() - 1));
        PString line(c.initial);
        EXPECT_TRUE(textscr::ReadLine(line, c.max_len, kAttr, kBlank));
        // A maximum length of 0 gives a field of 255 cells.
        int cells = c.max_len == 0 ? 255 : c.max_len;
        // The table holds no expected text here: the screen is compared with the line that was
        // returned, so this checks that the two agree. EditingKeys checks the contents.
        ExpectScreen(c.scrolls, c.field, cells, line.str());
        ExpectCursor(c.after_column, c.after_row);
    }
}

// A field starting at (0,0) makes position p lie at cell p - 1. With 200 characters the positions
// run from 1 to 201, and Up and Down step by 80: 201, 121, 41, where another Up would go below 1
// and is dropped.
TEST_F(LineEditor, UpAndDownMoveByOneRowOfPositions) {
    PlaceCursor(0, 0);
    std::string text = Letters(200);
    auto at = [&](int position) {
        // The position is captured by value because the probe runs inside ReadLine, long after
        // this call of `at` has returned.
        return [this, position] {
            SCOPED_TRACE(::testing::Message() << "position " << position);
            ExpectCursor((position - 1) % 80, (position - 1) / 80);
        };
    };
    Probe(at(201));
    Keys(kUp);
    Probe(at(121));
    Keys(kUp);
    Probe(at(41));
    Keys(kUp);  // within the first 80: nothing
    Probe(at(41));
    Keys(kDown);
    Probe(at(121));
    Keys(kDown);  // stops after the last character
    Probe(at(201));
    Keys(kDown);
    Probe(at(201));
    Keys(kHome + kDown + kDown);
    Probe(at(161));
    Keys(kHome + kDown + kLeft + kUp);  // position 80 is still within the first 80
    Probe(at(80));
    Keys("#" + kEnter);
    PString line(text);
    EXPECT_TRUE(textscr::ReadLine(line, 0, kAttr, kBlank));
    // Position 80 is index 79. The '#' replaces a letter there, so the length stays 200.
    text[79] = '#';
    EXPECT_EQ(line.str(), text);
    ExpectCursor(0, 4);  // 255 cells from (0,0) end at (15,3)
}

// Position 256 is one more than a byte can hold, so a position kept in a byte would wrap here. It
// must show as cell 255, at (15,3).
TEST_F(LineEditor, AFull255CharacterFieldKeepsItsPlaceAfterTheLastCharacter) {
    PlaceCursor(0, 0);
    std::string text = Letters(255);
    Probe([&] { ExpectCursor(15, 3); });  // position 256
    Keys("x" + kRight + kDel);            // nothing applies after the last character
    Probe([&] { ExpectCursor(15, 3); });
    // Removes character 255 and makes room for one more, so the "!" that follows is accepted where
    // the "x" was ignored.
    Keys(kBs);
    Probe([&] { ExpectCursor(14, 3); });
    Keys("!" + kEnter);
    PString line(text);
    EXPECT_TRUE(textscr::ReadLine(line, 255, kAttr, kBlank));
    text.back() = '!';
    EXPECT_EQ(line.str(), text);
    ExpectCursor(0, 4);
}

TEST_F(LineEditor, CursorShapeFollowsTheModeAndIsNormalAfterInsert) {
    struct Case {
        const char* name;
        std::string keys;
        int start_line, end_line;  // after the call
    };
    // The mode set leaves lines 0Dh-0Eh; the editor sets no shape at its start.
    const Case cases[] = {
        {"overwrite only keeps the shape it found", "a" + kEnter, 0x0D, 0x0E},
        {"ending in insert mode restores the underline", kIns + "a" + kEnter, 0x0E, 0x0F},
        {"Ins twice leaves the underline of NormalCursor", kIns + kIns + kEnter, 0x0E, 0x0F},
        {"Esc in insert mode restores the underline", kIns + kEsc, 0x0E, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Regs r;
        // AX = 0003h asks the video BIOS to set text mode 3. This puts the cursor shape back for
        // each case, so a shape left by the case before cannot pass for the editor's work.
        r.ax = 0x0003;
        pc::Int10(r);
        host.steps.clear();
        PlaceCursor(0, 1);
        auto shape = [this](int start, int end) {
            // Start and end are copied into the probe, which outlives the call that makes it.
            return [this, start, end] {
                EXPECT_EQ(pc.machine.vga().cursor_start(), start);
                EXPECT_EQ(pc.machine.vga().cursor_end(), end);
            };
        };
        Probe(shape(0x0D, 0x0E));
        int ins = 0;
        for (char key : c.keys) {
            Keys(std::string(1, key));
            if (std::string(1, key) == kIns) {
                bool on = ++ins % 2 == 1;
                Probe(on ? shape(0, 15) : shape(0x0E, 0x0F));
            }
        }
        PString line;
        textscr::ReadLine(line, 13, kAttr, kBlank);
        EXPECT_EQ(pc.machine.vga().cursor_start(), c.start_line);
        EXPECT_EQ(pc.machine.vga().cursor_end(), c.end_line);
    }
}

// ReadKey folds this character and the Up arrow into the same code. The step is pushed by hand
// because Keys would send C8h as scan 48h. After 99 letters the cursor is at position 100, Up
// takes it to 20, and '#' replaces index 19.
TEST_F(LineEditor, TheCharacterC8hActsAsUp) {
    PlaceCursor(0, 0);
    host.steps.push_back({{0, 0xC8}, {}});  // typed as a character (Alt+2,0,0), not the arrow
    Probe([&] { ExpectCursor(19, 0); });    // position 100 - 80
    Keys("#" + kEnter);
    PString line(Letters(99));
    EXPECT_TRUE(textscr::ReadLine(line, 0, kAttr, kBlank));
    std::string expected = Letters(99);
    expected[19] = '#';
    EXPECT_EQ(line.str(), expected);
}

}  // namespace
}  // namespace vague
