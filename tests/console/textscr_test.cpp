// Direct-video text output: cells, the BIOS cursor bytes and the CRTC cursor
// after each operation, scrolling at the bottom of the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/textscr.h"
#include "platform/pstring.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::TestPc;

// Differs from the attributes the tests write with, so an untouched cell cannot pass for a written
// one.
constexpr std::uint8_t kMarkAttr = 0x70;

// A text of `n` characters that shows where each one landed.
std::string Pattern(std::size_t n) {
    // Runs from '!' to 'z' and repeats after 90 characters. There is no space in it, so a lost
    // character cannot look like a blank, and as 90 is not 80, a text shifted by a whole row does
    // not match itself.
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += char('!' + i % 90);
    return s;
}

// Tests the output routines on an emulated screen. The expected picture comes from a simple model,
// ExpectStrip, and not from a second copy of the scroll logic.
class TextScreen : public ::testing::Test {
  protected:
    // The textscr state is global, so values left by the test before are wiped first. Init then
    // sets grey text, 07h, which tests that set no attribute of their own rely on.
    void SetUp() override {
        textscr::Reset();
        textscr::Init();
    }

    std::uint8_t* Text() { return pc.machine.text_memory(); }

    // Every cell of row r holds 'a' + r in kMarkAttr, so a scroll shows.
    void MarkRows() {
        // Row 0 holds 'a' and row 24 holds 'y'. The cases of a table share one machine, so they
        // call this again to wipe what the case before has written.
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                Text()[160 * r + 2 * c] = std::uint8_t('a' + r);
                Text()[160 * r + 2 * c + 1] = kMarkAttr;
            }
    }

    // Writes the BIOS bytes alone and leaves the CRTC as it was, so places that are off the screen
    // can be set too. As ExpectCursor checks both, an operation has to bring the CRTC into line
    // even when it writes no character, as with an empty text at (10,3).
    void PlaceCursor(int column, int row) {
        *pc.machine.At(mem::kBdaCursorColumn) = std::uint8_t(column);
        *pc.machine.At(mem::kBdaCursorRow) = std::uint8_t(row);
    }

    // The BIOS bytes and the CRTC location must agree on the place.
    void ExpectCursor(int column, int row) {
        EXPECT_EQ(pc.CursorColumn(), column);
        EXPECT_EQ(pc.CursorRow(), row);
        // For EndPosition, (0,25), this is 2000, one cell after the last one shown.
        EXPECT_EQ(pc.machine.vga().cursor_location(), 80 * row + column) << "CRTC location";
    }

    // The screen expected after writing `text` in `attr` from cell `start`
    // onto marked rows with `scrolls` scrolls: the text laid out on an
    // endless strip of rows below the screen, of which the screen shows rows
    // `scrolls` to `scrolls` + 24.
    void ExpectStrip(int start, const std::string& text, std::uint8_t attr, int scrolls) {
        // The four spare rows leave room for the longest text, 255 characters, even from
        // EndPosition: it covers cells 2000 to 2254, on rows 25 to 28. Four scrolls then show rows
        // 4 to 28.
        std::vector<std::uint8_t> strip(160 * (25 + scrolls + 4));
        for (int r = 0; r < 25 + scrolls + 4; ++r)
            for (int c = 0; c < 80; ++c) {
                strip[160 * r + 2 * c] = r < 25 ? std::uint8_t('a' + r) : 0x20;
                strip[160 * r + 2 * c + 1] = r < 25 ? kMarkAttr : 0x07;
            }
        // Cells are counted straight through, so a row end needs no special step here. Line feeds
        // leave no character either: they show in the scroll count and the cursor.
        for (std::size_t i = 0; i < text.size(); ++i) {
            strip[2 * (start + i)] = std::uint8_t(text[i]);
            strip[2 * (start + i) + 1] = attr;
        }
        for (int offset = 0; offset < 4000; ++offset) {
            // The screen is a window of 4000 bytes that starts `scrolls` rows down the strip. The
            // first difference ends the check, since a wrong scroll count would make nearly all
            // later bytes differ.
            if (Text()[offset] != strip[160 * scrolls + offset]) {
                ADD_FAILURE() << "byte " << offset << " (column " << offset % 160 / 2 << ", row "
                              << offset / 160 << "): " << int(Text()[offset]) << ", expected "
                              << int(strip[160 * scrolls + offset]);
                return;
            }
        }
    }

    TestPc pc;
};

// A text that ends exactly on the last cell leaves the cursor at EndPosition, and the scroll waits
// for the next character. This holds for the first stretch of a text and not for what remains
// after a scroll.
TEST_F(TextScreen, WriteFollowsTheWriteRuleAtTheBottomOfTheScreen) {
    struct Case {
        const char* name;
        int column, row;  // cursor before
        std::size_t length;
        int scrolls;
        int end_column, end_row;
    };
    // From (40,24), 120 characters put 40 on the row, scroll, put 80 on the new row and scroll
    // again, ending at (0,24). From EndPosition, 255 characters scroll before the first one and
    // then after each 80, four times in all, with 15 left on the last row.
    const Case cases[] = {
        {"an empty text writes nothing", 10, 3, 0, 0, 10, 3},
        {"a short text in a row", 5, 2, 10, 0, 15, 2},
        {"a text that crosses a row end", 78, 10, 3, 0, 1, 11},
        {"80 characters on row 24 end at EndPosition without scrolling", 0, 24, 80, 0, 0, 25},
        {"a text ending on the last cell from mid row", 70, 24, 10, 0, 0, 25},
        {"two full rows ending on the last cell", 0, 23, 160, 0, 0, 25},
        {"one character from EndPosition scrolls first", 0, 25, 1, 1, 1, 24},
        {"15 characters from (70,24): 10, a scroll, 5", 70, 24, 15, 1, 5, 24},
        {"120 from (40,24): a remainder ending on the last cell scrolls again", 40, 24, 120, 2, 0,
         24},
        {"81 from (79,24)", 79, 24, 81, 2, 0, 24},
        {"255 from (0,24) scrolls three times", 0, 24, 255, 3, 15, 24},
        {"255 from EndPosition", 0, 25, 255, 4, 15, 24},
    };
    for (const Case& c : cases) {
        // Both routines must place the text alike and differ in the attribute alone: Write takes
        // TextAttr, WriteAttr takes its argument and leaves TextAttr as it was.
        for (bool with_attr : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (with_attr ? " (WriteAttr)" : " (Write)"));
            MarkRows();
            PlaceCursor(c.column, c.row);
            textscr::state.TextAttr = 0x1E;
            std::string text = Pattern(c.length);
            if (with_attr)
                textscr::WriteAttr(PString(text), 0x4F);
            else
                textscr::Write(PString(text));
            ExpectStrip(80 * c.row + c.column, text, with_attr ? 0x4F : 0x1E, c.scrolls);
            ExpectCursor(c.end_column, c.end_row);
            EXPECT_EQ(textscr::state.TextAttr, 0x1E);
        }
    }
}

// Splits the text over two calls to show that the pending scroll is carried by the cursor place:
// the first call ends at (0,25) with row 0 still in view, and the second scrolls before it writes.
TEST_F(TextScreen, AfterEndPositionTheNextCharacterScrollsOnce) {
    MarkRows();
    PlaceCursor(0, 24);
    textscr::Write(PString(Pattern(80)));
    ExpectCursor(0, 25);
    EXPECT_EQ(pc.Char(0, 0), 'a') << "no scroll yet";
    textscr::Write("Z");
    EXPECT_EQ(pc.Char(0, 0), 'b');
    // The full row was written on row 24 and has moved up by one. The rest of the new row 24 is
    // blank, with 'Z' in the grey that Init set.
    EXPECT_EQ(pc.Row(23), Pattern(80));
    EXPECT_EQ(pc.Char(0, 24), 'Z');
    EXPECT_EQ(pc.Attr(0, 24), 0x07);
    EXPECT_EQ(pc.Char(1, 24), ' ');
    ExpectCursor(1, 24);
}

// A text that ends on a row end is already at column 0 of the next row, so no further line feed
// follows. The two routines part on an empty text at column 0: WriteLn still goes down a row,
// WriteLnAttr stays.
TEST_F(TextScreen, LineEndsMoveToColumnZeroOfTheNextRow) {
    struct Case {
        const char* name;
        int column, row;
        std::size_t length;
        bool with_attr;  // WriteLnAttr rather than WriteLn
        int scrolls;
        int end_column, end_row;
    };
    // In "WriteLn crossing the bottom", 10 characters fill row 24, a scroll makes room for the
    // other 5, and the line feed scrolls once more, which gives 2. With 80 characters from (0,24)
    // the text ends at EndPosition, which already counts as the next row, so nothing scrolls.
    const Case cases[] = {
        {"WriteLn of an empty text from column 0 leaves an empty line", 0, 5, 0, false, 0, 0, 6},
        {"WriteLn of an empty text mid row", 30, 5, 0, false, 0, 0, 6},
        {"WriteLn of an empty text on row 24 scrolls", 30, 24, 0, false, 1, 0, 24},
        {"WriteLn of 80 characters from (0,0) adds no empty row", 0, 0, 80, false, 0, 0, 1},
        {"WriteLn of a short text", 10, 7, 3, false, 0, 0, 8},
        {"WriteLn on row 24 scrolls after the text", 0, 24, 5, false, 1, 0, 24},
        {"WriteLn ending on the last cell stays at EndPosition", 0, 24, 80, false, 0, 0, 25},
        {"WriteLn crossing the bottom", 70, 24, 15, false, 2, 0, 24},
        {"WriteLnAttr of an empty text at column 0 stays", 0, 5, 0, true, 0, 0, 5},
        {"WriteLnAttr of an empty text mid row", 9, 5, 0, true, 0, 0, 6},
        {"WriteLnAttr of a short text", 10, 7, 3, true, 0, 0, 8},
        {"WriteLnAttr ending on a row end", 40, 3, 40, true, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkRows();
        PlaceCursor(c.column, c.row);
        textscr::state.TextAttr = 0x1E;
        std::string text = Pattern(c.length);
        if (c.with_attr)
            textscr::WriteLnAttr(PString(text), 0x4F);
        else
            textscr::WriteLn(PString(text));
        ExpectStrip(80 * c.row + c.column, text, c.with_attr ? 0x4F : 0x1E, c.scrolls);
        ExpectCursor(c.end_column, c.end_row);
    }
}

// The column plays no part: the cursor ends in column 0 wherever it started. A row byte of 200
// must act just like EndPosition, with two scrolls and not one for each row below the screen.
TEST_F(TextScreen, NewLineMovesDownOneRowAndScrollsAtTheBottom) {
    struct Case {
        const char* name;
        int column, row;
        int scrolls;
        int end_row;
    };
    const Case cases[] = {
        {"from column 0", 0, 3, 0, 4},
        {"from mid row", 42, 3, 0, 4},
        {"from row 23", 79, 23, 0, 24},
        {"from row 24", 0, 24, 1, 24},
        // EndPosition is the start of a row below the screen: that row
        // becomes the empty line and the cursor goes to the row after it.
        {"from EndPosition", 0, 25, 2, 24},
        {"from a row byte far past the screen", 0, 200, 2, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkRows();
        PlaceCursor(c.column, c.row);
        textscr::NewLine();
        // With an empty text the strip holds just the marked rows and the blanks below them, so
        // this checks the scroll count and that nothing else was written. The attribute of 0 is
        // not used.
        ExpectStrip(0, "", 0, c.scrolls);
        ExpectCursor(0, c.end_row);
    }
}

// The place is taken as one cell number, the delta added, and the result held within 0 to 2000.
// From (60,0) a move of 254 gives cell 314, which is (74,3).
TEST_F(TextScreen, MoveCursorCrossesRowEndsInReadingOrder) {
    struct Case {
        int column, row;
        int delta;
        int end_column, end_row;
    };
    // The two extreme deltas need a sum wider than 16 bits: from (3,3), cell 243, adding 32767
    // gives 33010, which would wrap to a negative number and send the cursor to the first cell
    // instead of to EndPosition.
    const Case cases[] = {
        {0, 7, -1, 79, 6},
        {79, 6, 1, 0, 7},
        {79, 24, 1, 0, 25},
        {0, 25, -1, 79, 24},
        {0, 2, -13, 67, 1},
        {5, 5, 0, 5, 5},
        {0, 25, 0, 0, 25},
        {10, 3, 160, 10, 5},
        {10, 3, -160, 10, 1},
        {0, 1, 12, 12, 1},
        {60, 0, 254, 74, 3},
        {79, 24, -1999, 0, 0},
        // Off the screen: a move stops on the first cell or at EndPosition.
        {0, 0, -1, 0, 0},
        {5, 1, -200, 0, 0},
        {0, 25, 5, 0, 25},
        {0, 24, 300, 0, 25},
        {3, 3, 32767, 0, 25},
        {3, 3, -32768, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.column << "," << c.row << ") by " << c.delta);
        PlaceCursor(c.column, c.row);
        textscr::MoveCursor(std::int16_t(c.delta));
        ExpectCursor(c.end_column, c.end_row);
    }
}

// The steps build on each other: the place saved at (12,9) must outlast three kinds of cursor move
// before it is restored.
TEST_F(TextScreen, CursorPlacesAndShapes) {
    textscr::GotoXY(12, 9);
    ExpectCursor(12, 9);
    textscr::SaveCursor();
    // A column past the row is held at 79 and does not run on into the next row.
    textscr::SetCursorX(200);
    ExpectCursor(79, 9);
    textscr::SetCursorX(3);
    ExpectCursor(3, 9);
    // The argument is a byte offset into text memory, two bytes a cell: 4000 is cell 2000,
    // EndPosition, and 674 is cell 337, at (17,4).
    textscr::SetCursorOfs(4000);
    ExpectCursor(0, 25);
    textscr::SetCursorOfs(160 * 4 + 2 * 17);
    ExpectCursor(17, 4);
    textscr::RestoreCursor();
    ExpectCursor(12, 9);
    // Restoring reads the saved place without clearing it.
    EXPECT_EQ(textscr::state.SavedCursor.column, 12);
    EXPECT_EQ(textscr::state.SavedCursor.row, 9);

    textscr::SetCursorShape(0, 15);
    EXPECT_EQ(pc.machine.vga().cursor_start(), 0);
    EXPECT_EQ(pc.machine.vga().cursor_end(), 15);
    textscr::NormalCursor();
    EXPECT_EQ(pc.machine.vga().cursor_start(), 0x0E);
    EXPECT_EQ(pc.machine.vga().cursor_end(), 0x0F);
}

// A coordinate of -1 asks for centring: the row becomes 12, and the column half of what the text
// leaves free, rounded down. For 7 characters that is 73 / 2, so 36; for 81 it is -1 / 2, so -1,
// and the text starts on the last cell of the row above.
TEST_F(TextScreen, WriteAtPlacesByItsOwnCoordinatesAndCentres) {
    struct Case {
        const char* name;
        int x, y;
        std::size_t length;
        int start;    // cell of the first character; the strip model may start above row 0
        int skipped;  // characters that lie above the screen
        int scrolls;
        int end_column, end_row;
    };
    // Centring 100 characters gives column -10. On row 20 they start 10 cells back, on row 19. On
    // row 0 there is nothing further back, so the first 10 are dropped, the other 90 start at cell
    // 0, and the cursor ends at (10,1).
    const Case cases[] = {
        {"centred on the middle row", -1, -1, 24, 80 * 12 + 28, 0, 0, 52, 12},
        {"at a given place", 5, 3, 4, 80 * 3 + 5, 0, 0, 9, 3},
        {"centred on a given row", -1, 2, 7, 80 * 2 + 36, 0, 0, 43, 2},
        {"an 81-character text starts one cell before its row", -1, 5, 81, 80 * 5 - 1, 0, 0, 0, 6},
        {"100 characters centred on row 20 start on row 19", -1, 20, 100, 80 * 20 - 10, 0, 0, 10,
         21},
        {"an empty text on the middle row", 0, -1, 0, 80 * 12, 0, 0, 0, 12},
        // A start before the first cell: what lies above the screen is dropped.
        {"100 characters centred on row 0", -1, 0, 100, 0, 10, 0, 10, 1},
        // A start past the screen counts as EndPosition.
        {"a row below the screen", 10, 30, 3, 2000, 0, 1, 3, 24},
        {"the last cell, crossing the bottom", 79, 24, 2, 80 * 24 + 79, 0, 1, 1, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkRows();
        // The old place is unlike the start of any case, so a text written from the old cursor
        // would be noticed.
        PlaceCursor(3, 3);
        textscr::state.TextAttr = 0x1E;
        std::string text = Pattern(c.length);
        // The cast to a signed byte keeps -1 as -1.
        textscr::WriteAt(std::int8_t(c.x), std::int8_t(c.y), PString(text), 0x2F);
        ExpectStrip(c.start, text.substr(c.skipped), 0x2F, c.scrolls);
        ExpectCursor(c.end_column, c.end_row);
        EXPECT_EQ(textscr::state.TextAttr, 0x1E);
    }
}

// Unlike Write, a fill is cut off at the end of the screen. From (75,24) a count of 10 writes 5
// cells and stops at EndPosition, and from EndPosition nothing is written.
TEST_F(TextScreen, FillCharsWritesCountCellsWithoutScrollingAndNeverPastTheScreen) {
    struct Case {
        const char* name;
        int column, row;
        int count;
        int end_column, end_row;
    };
    const Case cases[] = {
        {"a count of 0 writes nothing", 7, 7, 0, 7, 7},
        {"a run in a row", 7, 7, 13, 20, 7},
        {"a run across a row end", 78, 3, 5, 3, 4},
        {"a run ending on the last cell stops at EndPosition", 70, 24, 10, 0, 25},
        {"255 cells", 0, 0, 255, 15, 3},
        {"a run past the last cell writes only what is on the screen", 75, 24, 10, 0, 25},
        {"from EndPosition", 0, 25, 4, 0, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkRows();
        // What lies after the screen in text memory must stay as it is.
        for (int i = 4000; i < 4200; ++i)
            Text()[i] = 0xA5;
        PlaceCursor(c.column, c.row);
        textscr::FillChars(std::uint8_t(c.count), '#', 0x3E);
        int start = 80 * c.row + c.column;
        // The room left is 2000 - start: 5 cells from (75,24), and 0 from EndPosition, where the
        // expected text is empty.
        int on_screen = std::max(0, std::min(c.count, 2000 - start));
        ExpectStrip(start, std::string(on_screen, '#'), 0x3E, 0);
        ExpectCursor(c.end_column, c.end_row);
        for (int i = 4000; i < 4200; ++i)
            ASSERT_EQ(Text()[i], 0xA5) << "byte " << i << " past the screen";
    }
}

// Runs each operation from each place. What appears on the screen is not compared: the test asks
// that text memory after byte 4000 stays as it was and that the cursor comes back within 0 to
// 2000.
TEST_F(TextScreen, CursorBytesOffTheScreenNeverLeadToWritesPastIt) {
    struct Place {
        int column, row;
    };
    // (1,25) is cell 2001, the first one after EndPosition. (200,24) has a good row, but its
    // column carries it to cell 2120, so checking the row alone would not be enough.
    const Place places[] = {{255, 255}, {0, 26}, {1, 25}, {200, 24}, {79, 200}};
    // The failure message gives an operation by its index in this table, counted from 0.
    const std::function<void()> operations[] = {
        [] { textscr::Write(PString(Pattern(255))); },
        [] { textscr::WriteLn(PString(Pattern(37))); },
        [] { textscr::WriteLn(""); },
        [] { textscr::WriteLnAttr("", 0x1F); },
        [] { textscr::FillChars(255, '#', 0x3E); },
        [] { textscr::NewLine(); },
        [] { textscr::MoveCursor(0); },
        [] { textscr::MoveCursor(300); },
        [] { textscr::WriteAt(100, 100, PString(Pattern(255)), 0x2F); },
        [] { textscr::WriteAt(-1, 0, PString(Pattern(255)), 0x2F); },
    };
    for (const Place& place : places) {
        for (std::size_t op = 0; op < std::size(operations); ++op) {
            SCOPED_TRACE(::testing::Message()
                         << "(" << place.column << "," << place.row << "), operation " << op);
            // The guard runs to the end of text memory and not just a little past the screen,
            // because a cursor byte of 200 or 255 would point far beyond it. It is laid anew for
            // each operation.
            for (std::uint32_t i = 4000; i < mem::kTextSize; ++i)
                Text()[i] = 0xA5;
            PlaceCursor(place.column, place.row);
            operations[op]();
            for (std::uint32_t i = 4000; i < mem::kTextSize; ++i)
                ASSERT_EQ(Text()[i], 0xA5) << "byte " << i << " of text memory";
            // Worked out from the BIOS bytes, which the operation must have corrected: left at
            // (255,255) they would give 20655.
            int cell = 80 * pc.CursorRow() + pc.CursorColumn();
            EXPECT_LE(cell, 2000) << "on the screen or at EndPosition";
        }
    }
}

// TextAttr is set to 1Eh so that blanks drawn with it would show. ScrollUp moves the rows and
// leaves the cursor where it was, while ClearScreen puts it at (0,0).
TEST_F(TextScreen, ClearScreenAndScrollUpUseGreyBlanksWhateverTextAttrHolds) {
    textscr::state.TextAttr = 0x1E;
    MarkRows();
    textscr::GotoXY(33, 17);
    textscr::ScrollUp();
    ExpectStrip(0, "", 0, 1);
    ExpectCursor(33, 17);

    textscr::ClearScreen();
    for (int offset = 0; offset < 4000; offset += 2) {
        ASSERT_EQ(Text()[offset], 0x20);
        ASSERT_EQ(Text()[offset + 1], 0x07);
    }
    ExpectCursor(0, 0);

    // Clearing the screen leaves TextAttr alone, so new text comes out in 1Eh on the grey blanks.
    textscr::Write("ok");
    EXPECT_EQ(pc.Attr(0, 0), 0x1E);
    EXPECT_EQ(pc.Attr(1, 0), 0x1E);
    EXPECT_EQ(textscr::state.TextAttr, 0x1E);
}

// AX = 0013h puts the machine in the 320x200 graphics mode first, so the return to mode 3 is a
// real change. Unlike ClearScreen, TextMode3 also sets TextAttr back to grey.
TEST_F(TextScreen, TextMode3LeavesGraphicsForACleanScreenAndGreyText) {
    Regs r;
    r.ax = 0x0013;
    pc::Int10(r);
    textscr::state.TextAttr = 0x4F;
    textscr::TextMode3();
    EXPECT_EQ(pc.machine.vga().mode(), 3);
    EXPECT_EQ(textscr::state.TextAttr, 0x07);
    EXPECT_EQ(pc.Row(0), std::string(80, ' '));
    ExpectCursor(0, 0);
}

// After Reset the attribute is 0, black on black, so text written before Init would be invisible.
// This is why the fixtures call both, in this order.
TEST_F(TextScreen, InitSetsGreyAndResetClearsEverything) {
    textscr::state.TextAttr = 0x55;
    textscr::state.SavedCursor = {3, 4};
    textscr::Reset();
    EXPECT_EQ(textscr::state.TextAttr, 0);
    EXPECT_EQ(textscr::state.SavedCursor.column, 0);
    EXPECT_EQ(textscr::state.SavedCursor.row, 0);
    textscr::Init();
    EXPECT_EQ(textscr::state.TextAttr, 0x07);
}

}  // namespace
}  // namespace vague
