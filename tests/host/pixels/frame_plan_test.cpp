// What the window presents and when: the text rows drawn again after
// typing, the cursor's and the characters' blink, colour and mode changes,
// mode 13h, at most one frame a refresh, and the letter-box bars.
#include <gtest/gtest.h>

#include <functional>

#include "host/pixels/frame_plan.h"
#include "host/pixels/text_raster.h"
#include "support/test_pc.h"

namespace vague::host {
namespace {

using testing::TestPc;

// A cell is two bytes, the character at the even offset and its attribute right after it; cell
// (10, 5) starts 20 bytes into row 5. The bytes go straight into video memory and the plan is not
// told, so it has to find the change through the view it is handed.
void PutCell(TestPc& pc, int column, int row, std::uint8_t ch, std::uint8_t attr) {
    pc.machine.At(mem::kText)[row * video::kTextRowBytes + column * 2] = ch;
    pc.machine.At(mem::kText)[row * video::kTextRowBytes + column * 2 + 1] = attr;
}

// The index port has to be written first: it selects the register that the following write to the
// data port reaches.
void SetCrtc(TestPc& pc, std::uint8_t index, std::uint8_t value) {
    pc.machine.vga().Out(0x3D4, index);
    pc.machine.vga().Out(0x3D5, value);
}

// The location counts cells from the top left and is split over two 8-bit registers: (4, 12) is 12
// * 80 + 4 = 964, or 0x3C4, so 0x03 goes to the high register and 0xC4 to the low one. The row is
// not checked, which lets a case place the cursor past the screen.
void PutCursor(TestPc& pc, int column, int row) {
    int cell = row * kTextColumns + column;
    SetCrtc(pc, crtc::kCursorLocationHigh, std::uint8_t(cell >> 8));
    SetCrtc(pc, crtc::kCursorLocationLow, std::uint8_t(cell));
}

// A text screen with some text on rows 0 and 1, a two-line underline
// cursor at (4, 12), and no blinking characters.
void TextScreenFixture(TestPc& pc) {
    // The mode is set before the cells and the cursor registers are written, so these have the
    // last word over whatever the mode set leaves there. One case also runs this fixture as its
    // change, to come back from mode 13h.
    pc.machine.vga().SetMode(video::kTextMode);
    for (int col = 0; col < 10; ++col) {
        // Both attributes, 0x07 and 0x1F, have bit 7 clear, so the cursor is the only thing here
        // that blinks.
        PutCell(pc, col, 0, std::uint8_t('A' + col), 0x07);
        PutCell(pc, col, 1, std::uint8_t('a' + col), 0x1F);
    }
    SetCrtc(pc, crtc::kCursorStart, 14);
    SetCrtc(pc, crtc::kCursorEnd, 15);
    PutCursor(pc, 4, 12);
}

// One step of the plan: a picture is shown at one refresh, something changes, and the plan is
// asked again at the same or a later refresh.
struct Case {
    const char* name;
    std::function<void(TestPc&)> setup;   // before the first frame is shown
    std::uint64_t shown_at;               // the refresh of the frame shown
    std::function<void(TestPc&)> change;  // after it
    std::uint64_t asked_at;               // the refresh the plan is asked about
    // When false, the remaining fields are placeholders that the test does not compare.
    bool due;
    bool graphics;
    // Both ends are included, so 5, 5 is one row. The pair 0, -1 stands for no rows; it is not
    // compared for graphics frames either.
    int first_row, last_row;  // text: the rows to raster
};

// The cursor changes phase every 8 refreshes and blinking characters every 16, both starting
// visible at 0. Going from refresh 1 to 2 crosses neither boundary, so there only the change
// itself can make a frame due. From 1 to 8 only the cursor flips; from 15 to 16 the cursor comes
// back on while the characters go off.
const Case kCases[] = {
    {"nothing changed", TextScreenFixture, 1, [](TestPc&) {}, 2, false, false, 0, -1},
    {"a character typed redraws its row only", TextScreenFixture, 1,
     [](TestPc& pc) { PutCell(pc, 10, 5, 'x', 0x07); }, 2, true, false, 5, 5},
    {"an attribute changed redraws its row only", TextScreenFixture, 1,
     [](TestPc& pc) { PutCell(pc, 0, 0, 'A', 0x70); }, 2, true, false, 0, 0},
    {"characters on two rows redraw the rows between", TextScreenFixture, 1,
     [](TestPc& pc) {
         // A frame carries a single range of rows, so changes on rows 3 and 9 also take in the
         // untouched rows 4 to 8.
         PutCell(pc, 0, 3, 'x', 0x07);
         PutCell(pc, 79, 9, 'y', 0x07);
     },
     2, true, false, 3, 9},
    {"the cursor's blink waits for the 8-refresh boundary", TextScreenFixture, 1, [](TestPc&) {}, 7,
     false, false, 0, -1},
    {"the cursor's blink redraws its row at the boundary", TextScreenFixture, 1, [](TestPc&) {}, 8,
     true, false, 12, 12},
    {"the cursor's blink back on", TextScreenFixture, 9, [](TestPc&) {}, 16, true, false, 12, 12},
    {"a cursor moved redraws the row it left and the row it reached", TextScreenFixture, 1,
     [](TestPc& pc) { PutCursor(pc, 0, 20); }, 2, true, false, 12, 20},
    {"a cursor's shape changed redraws its row", TextScreenFixture, 1,
     [](TestPc& pc) { SetCrtc(pc, crtc::kCursorStart, 0); }, 2, true, false, 12, 12},
    {"blinking characters wait for the 16-refresh boundary",
     [](TestPc& pc) {
         TextScreenFixture(pc);
         // Bit 7 of 0x87 and 0x8E is the blink bit. At refresh 8 the characters are still in their
         // first phase, so row 18 must stay out of the range; row 6 is redrawn because the cursor
         // sits there.
         PutCell(pc, 7, 6, '*', 0x87);
         PutCell(pc, 7, 18, '*', 0x8E);
         PutCursor(pc, 0, 6);
     },
     1, [](TestPc&) {}, 8, true, false, 6, 6},
    {"blinking characters redraw their rows at the boundary",
     [](TestPc& pc) {
         TextScreenFixture(pc);
         // From 15 to 16 both rows of characters flip. The cursor on row 6 flips as well, but adds
         // no row of its own.
         PutCell(pc, 7, 6, '*', 0x87);
         PutCell(pc, 7, 18, '*', 0x8E);
         PutCursor(pc, 0, 6);
     },
     15, [](TestPc&) {}, 16, true, false, 6, 18},
    // A cursor that draws nothing (hidden by bit 5, past the screen, or a
    // start line after its end line) and characters without the blink bit
    // look the same in either phase: no frame for their blinks.
    {"a hidden cursor's blink redraws nothing",
     [](TestPc& pc) {
         TextScreenFixture(pc);
         // The hidden bit shares a register with the start line, so 14 is written along with it to
         // keep the shape unchanged.
         SetCrtc(pc, crtc::kCursorStart, crtc::kCursorHidden | 14);
     },
     1, [](TestPc&) {}, 8, false, false, 0, -1},
    {"a hidden cursor moved redraws nothing",
     [](TestPc& pc) {
         TextScreenFixture(pc);
         SetCrtc(pc, crtc::kCursorStart, crtc::kCursorHidden | 14);
     },
     1, [](TestPc& pc) { PutCursor(pc, 0, 3); }, 2, false, false, 0, -1},
    {"a cursor past the screen's end blinks unseen",
     [](TestPc& pc) {
         TextScreenFixture(pc);
         // Row 25, column 0 is cell 2000, the first one after the screen's cells 0 to 1999.
         PutCursor(pc, 0, 25);
     },
     1, [](TestPc&) {}, 8, false, false, 0, -1},
    {"a cursor whose start line is after its end line blinks unseen",
     [](TestPc& pc) {
         TextScreenFixture(pc);
         SetCrtc(pc, crtc::kCursorStart, 15);
         SetCrtc(pc, crtc::kCursorEnd, 14);
     },
     1, [](TestPc&) {}, 8, false, false, 0, -1},
    {"a cursor hidden during its off phase changes nothing seen", TextScreenFixture, 9,
     [](TestPc& pc) { SetCrtc(pc, crtc::kCursorStart, crtc::kCursorHidden | 14); }, 10, false,
     false, 0, -1},
    {"a cursor shown again in its on phase redraws its row",
     [](TestPc& pc) {
         TextScreenFixture(pc);
         SetCrtc(pc, crtc::kCursorStart, crtc::kCursorHidden | 14);
     },
     1, [](TestPc& pc) { SetCrtc(pc, crtc::kCursorStart, 14); }, 2, true, false, 12, 12},
    {"no blinking characters: nothing at the 16-refresh boundary",
     [](TestPc& pc) {
         TextScreenFixture(pc);
         // The cursor has to be hidden here: 16 is a multiple of 8 too, and a visible cursor would
         // come back on and make row 12 due.
         SetCrtc(pc, crtc::kCursorStart, crtc::kCursorHidden | 14);
     },
     15, [](TestPc&) {}, 16, false, false, 0, -1},
    {"a DAC change redraws every row", TextScreenFixture, 1,
     [](TestPc& pc) { pc.machine.vga().dac()[7 * 3] ^= 1; }, 2, true, false, 0, 24},
    {"an unused DAC entry changed redraws every row too", TextScreenFixture, 1,
     [](TestPc& pc) { pc.machine.vga().dac()[200 * 3] ^= 1; }, 2, true, false, 0, 24},
    {"a pixel mask change redraws every row", TextScreenFixture, 1,
     [](TestPc& pc) { pc.machine.vga().Out(0x3C6, 0x0F); }, 2, true, false, 0, 24},
    {"a mode change to 13h shows graphics", TextScreenFixture, 1,
     [](TestPc& pc) { pc.machine.vga().SetMode(video::kGraphicsMode); }, 2, true, true, 0, -1},
    {"back to text from 13h redraws every row",
     [](TestPc& pc) { pc.machine.vga().SetMode(video::kGraphicsMode); }, 1, TextScreenFixture, 2,
     true, false, 0, 24},
    {"mode 13h: a pixel changed",
     [](TestPc& pc) { pc.machine.vga().SetMode(video::kGraphicsMode); }, 1,
     [](TestPc& pc) { pc.machine.At(mem::kGraphics)[63999] = 5; }, 2, true, true, 0, -1},
    {"mode 13h: nothing changed, no frame at any blink",
     [](TestPc& pc) { pc.machine.vga().SetMode(video::kGraphicsMode); }, 1, [](TestPc&) {}, 16,
     false, false, 0, -1},
    {"mode 13h: a DAC change", [](TestPc& pc) { pc.machine.vga().SetMode(video::kGraphicsMode); },
     1, [](TestPc& pc) { pc.machine.vga().dac()[0] = 63; }, 2, true, true, 0, -1},
    {"mode 13h: a pixel mask change that hides a pixel's bit",
     [](TestPc& pc) {
         pc.machine.vga().SetMode(video::kGraphicsMode);
         // The pixel uses just the bit that the new mask clears: 0x80 & 0x7F is 0, so it moves
         // from DAC entry 128 to entry 0.
         pc.machine.At(mem::kGraphics)[9] = 0x80;
     },
     1, [](TestPc& pc) { pc.machine.vga().Out(0x3C6, 0x7F); }, 2, true, true, 0, -1},
    {"mode 13h: a pixel mask change that shows the same picture",
     [](TestPc& pc) { pc.machine.vga().SetMode(video::kGraphicsMode); }, 1,
     [](TestPc& pc) { pc.machine.vga().Out(0x3C6, 0x7F); }, 2, false, false, 0, -1},
    {"a change in the refresh already shown waits for the next",
     [](TestPc& pc) { pc.machine.vga().SetMode(video::kGraphicsMode); }, 5,
     [](TestPc& pc) { pc.machine.At(mem::kGraphics)[0] = 5; }, 5, false, false, 0, -1},
};

// Each case gets its own machine and plan, since a plan remembers what was last shown. The order
// matters: Shown records the picture before the change is made, and the second Due is measured
// against that record.
TEST(FramePlan, PresentsWhatChangedAndRastersOnlyTheRowsThatDid) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestPc pc;
        VideoView view(pc.machine);
        FramePlan plan;
        c.setup(pc);
        // A new plan has shown nothing yet, so a frame is due whatever the setup drew.
        auto first = plan.Due(view, c.shown_at, false);
        ASSERT_TRUE(first.has_value());
        plan.Shown(view, c.shown_at);
        c.change(pc);
        auto frame = plan.Due(view, c.asked_at, false);
        EXPECT_EQ(frame.has_value(), c.due);
        // Without a frame there is nothing to dereference, and a frame that was not expected has
        // already failed above, with no expected rows to compare.
        if (!frame || !c.due)
            continue;
        EXPECT_EQ(frame->graphics, c.graphics);
        // Due was told that the window kept its pixels, so even a change to every row must not ask
        // for a full redraw.
        EXPECT_FALSE(frame->full_redraw);
        if (!c.graphics) {
            EXPECT_EQ(frame->first_row, c.first_row);
            EXPECT_EQ(frame->last_row, c.last_row);
        }
    }
}

TEST(FramePlan, TheFirstTextFrameRastersEveryRow) {
    TestPc pc;
    VideoView view(pc.machine);
    FramePlan plan;
    TextScreenFixture(pc);
    auto frame = plan.Due(view, 0, false);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->first_row, 0);
    EXPECT_EQ(frame->last_row, kTextRows - 1);
}

TEST(FramePlan, AWindowThatLostItsPixelsGetsAFullFrameEvenUnchanged) {
    TestPc pc;
    VideoView view(pc.machine);
    FramePlan plan;
    TextScreenFixture(pc);
    // Shown works without a Due before it. Refreshes 3 and 4 lie in the same cursor phase, so no
    // row differs at either of them.
    plan.Shown(view, 3);
    // Refresh 3 is the one already shown, where a mere change would have to wait; lost pixels do
    // not wait.
    for (std::uint64_t refresh : {3u, 4u}) {
        SCOPED_TRACE(refresh);
        auto frame = plan.Due(view, refresh, true);
        ASSERT_TRUE(frame.has_value());
        EXPECT_TRUE(frame->full_redraw);
        // An empty range along with full_redraw means that the whole window is presented again
        // from rows rastered earlier.
        EXPECT_GT(frame->first_row, frame->last_row);  // its rows are all still right
    }
}

TEST(FramePlan, WakesForAChangeNotShownAndForTheBlinksOnly) {
    struct Wake {
        const char* name;
        std::function<void(TestPc&)> setup;
        std::function<void(TestPc&)> change;
        // Used twice: as the refresh of the frame shown and as the one from which the next wake-up
        // is asked.
        std::uint64_t refresh;
        bool dirty;
        // Empty when nothing is left to wake for until something changes.
        std::optional<std::uint64_t> next;
    };
    auto graphics = [](TestPc& pc) { pc.machine.vga().SetMode(video::kGraphicsMode); };
    auto nothing = [](TestPc&) {};
    const Wake kWakes[] = {
        {"text, nothing changed: the cursor's next blink", TextScreenFixture, nothing, 3, false, 8},
        {"text, on a boundary: the one after", TextScreenFixture, nothing, 8, false, 16},
        {"text, a change not shown: the next refresh", TextScreenFixture,
         [](TestPc& pc) { PutCell(pc, 0, 0, 'Z', 0x07); }, 3, false, 4},
        {"text, the cursor hidden, no blinking characters: no wake-up",
         [](TestPc& pc) {
             TextScreenFixture(pc);
             SetCrtc(pc, crtc::kCursorStart, crtc::kCursorHidden | 14);
         },
         nothing, 3, false, std::nullopt},
        {"text, the cursor hidden, a blinking character: its next blink",
         [](TestPc& pc) {
             TextScreenFixture(pc);
             SetCrtc(pc, crtc::kCursorStart, crtc::kCursorHidden | 14);
             // With the cursor hidden, the 8-refresh boundary no longer counts, and the wake-up
             // moves on to 16.
             PutCell(pc, 5, 5, '!', 0x8C);
         },
         nothing, 3, false, 16},
        {"mode 13h, nothing changed: no wake-up", graphics, nothing, 3, false, std::nullopt},
        {"mode 13h, a change not shown: the next refresh", graphics,
         [](TestPc& pc) { pc.machine.At(mem::kGraphics)[100] = 9; }, 3, false, 4},
        {"mode 13h, the window lost its pixels: the next refresh", graphics, nothing, 3, true, 4},
    };
    for (const Wake& w : kWakes) {
        SCOPED_TRACE(w.name);
        TestPc pc;
        VideoView view(pc.machine);
        FramePlan plan;
        w.setup(pc);
        plan.Shown(view, w.refresh);
        w.change(pc);
        EXPECT_EQ(plan.NextRefresh(view, w.refresh, w.dirty), w.next);
    }
}

TEST(InitialWindowSize, IsFourThirdsOfThreeQuartersOfTheDesktopWithinItsWidth) {
    struct SizeCase {
        Size desktop, window;
    };
    // For 1920x1080 the height is three quarters of 1080, 810, and the width 810 * 4 / 3 = 1080.
    // For 800x1280 that rule gives 1280x960, wider than nine tenths of 800, so the width becomes
    // 720 and the height 540. The 320x240 minimum holds even where the desktop is smaller.
    const SizeCase kSizes[] = {
        {{1920, 1080}, {1080, 810}},                              // wide: by the height
        {{1024, 768}, {768, 576}},    {{800, 1280}, {720, 540}},  // tall: nine tenths of the width
        {{3840, 2160}, {2160, 1620}}, {{300, 200}, {320, 240}},   // tiny: the smallest window
        {{0, 0}, {320, 240}},
    };
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(std::to_string(c.desktop.width) + "x" + std::to_string(c.desktop.height));
        EXPECT_EQ(InitialWindowSize(c.desktop), c.window);
    }
}

TEST(LetterBoxBars, FillWhatTheRectangleLeavesOfTheOutput) {
    struct BarCase {
        int source_w, source_h, out_w, out_h;
    };
    // The outputs cover bars at the sides (1200x600 leaves 400 columns), bars above and below
    // (800x900 leaves 300 rows) and exact fits. 1023x768 leaves a single row: the full height
    // would need 1024 columns, so the width binds and 767.25 rounds to 767.
    const BarCase kBarCases[] = {
        {320, 200, 1200, 600}, {320, 200, 800, 900},   {720, 400, 1024, 768},
        {720, 400, 1023, 768}, {320, 200, 1440, 1080}, {320, 200, 321, 241},
    };
    for (const BarCase& c : kBarCases) {
        SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
        ScalePlan plan = PlanScaling(c.source_w, c.source_h, c.out_w, c.out_h);
        // The loop below reads n entries, so LetterBoxBars may return at most 2.
        Rect bars[2];
        int n = LetterBoxBars(plan, c.out_w, c.out_h, bars);
        // Every output pixel is in the rectangle or in a bar, once; a single
        // bar covers the whole output (it is drawn before the rectangle).
        std::vector<int> cover(std::size_t(c.out_w) * c.out_h, 0);
        // A failed ASSERT leaves only this lambda, not the test. It still keeps a rectangle that
        // sticks out from being counted outside the cover array.
        auto paint = [&](const Rect& r) {
            ASSERT_GE(r.x, 0);
            ASSERT_GE(r.y, 0);
            ASSERT_LE(r.x + r.width, c.out_w);
            ASSERT_LE(r.y + r.height, c.out_h);
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    ++cover[std::size_t(y) * c.out_w + x];
        };
        for (int i = 0; i < n; ++i)
            paint(bars[i]);
        paint({plan.x, plan.y, plan.width, plan.height});
        int wrong = 0;
        // With one bar the pixels under the picture are counted twice, so at least once is enough;
        // with none or two, a count other than 1 is a gap or an overlap. Summing first gives one
        // failure per case instead of one per pixel.
        for (int v : cover)
            wrong += n == 1 ? v < 1 : v != 1;
        EXPECT_EQ(wrong, 0) << n << " bars";
        if (n == 1) {
            EXPECT_EQ(bars[0], (Rect{0, 0, c.out_w, c.out_h}));
        }
    }
}

}  // namespace
}  // namespace vague::host
