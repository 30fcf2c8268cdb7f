// The virtual PC's registers, memory and BIOS services.
#include <gtest/gtest.h>

#include "gfx/mode13.h"
#include "platform/cp437.h"
#include "platform/pstring.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::TestPc;

// Retraces begin at multiples of a frame's dots, and each case starts the clock at another place
// in the frame. The wait must end at the next such multiple, so a start inside a retrace does not
// count that retrace.
TEST(Retrace, WaitReturnsAtTheStartOfTheNextRetraceFromAnyPlaceInTheFrame) {
    struct Case {
        const char* name;
        std::uint64_t start;  // dots into the run
    };
    const std::uint64_t frame = timing::kDotsPerFrame;
    const Case cases[] = {
        {"at the very start of a retrace", 0},
        {"inside a retrace", 800},
        {"on the last dot of a retrace", timing::kRetraceDots - 1},
        {"just after a retrace", timing::kRetraceDots},
        {"in the middle of the display", frame / 2},
        {"one dot before the next retrace", frame - 1},
        {"several frames in, inside a retrace", 5 * frame + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPc pc;
        pc.host.set_now(c.start);
        mode13::WaitRetrace();
        // Integer division drops the part frame, so a start at 5 * frame + 10 gives 6 * frame. A
        // start at 0 gives frame, not 0, since a retrace that has already begun is not the next
        // one.
        std::uint64_t next = (c.start / frame + 1) * frame;
        EXPECT_EQ(pc.host.NowDots(), next);
        // Twice in a row: one whole frame later.
        mode13::WaitRetrace();
        EXPECT_EQ(pc.host.NowDots(), next + frame);
    }
}

// Polling the status port moves the virtual clock: a read that would repeat the last answer jumps
// to the dot where bit 3 changes. A program spinning on the port thus ends its loop after a few
// reads.
TEST(Retrace, RepeatedReadsWaitForAChangeAndALateReadIsExact) {
    TestPc pc;
    const std::uint64_t frame = timing::kDotsPerFrame;
    pc.host.set_now(frame / 2);  // display period
    EXPECT_EQ(pc::In(0x3DA) & 8, 0) << "the first read gives the bit as it is";
    EXPECT_EQ(pc.host.NowDots(), frame / 2);
    EXPECT_EQ(pc::In(0x3DA) & 8, 8) << "the same answer again waits for the retrace";
    EXPECT_EQ(pc.host.NowDots(), frame);
    // The clock stands on the first dot of the retrace and the last answer was 8, so this read has
    // to run on to the retrace's end before it can give 0.
    EXPECT_EQ(pc::In(0x3DA) & 8, 0);
    EXPECT_EQ(pc.host.NowDots(), frame + timing::kRetraceDots);
    // Several frames later, in another display period: the bit changed in
    // between, so the read answers at once.
    pc.host.set_now(7 * frame + 5000);
    EXPECT_EQ(pc::In(0x3DA) & 8, 0);
    EXPECT_EQ(pc.host.NowDots(), 7 * frame + 5000);
    EXPECT_NEAR(timing::kRefreshHz, 70.086, 0.001);
}

// An index counts colours and the array counts bytes, three to a colour. Index 10 starts at byte
// 30, so the six values fill bytes 30 to 35, which are colours 10 and 11.
TEST(Dac, WriteAndReadIndexesAdvanceAfterEveryThirdByteAndKeepSixBits) {
    TestPc pc;
    pc::Out(0x3C8, 10);
    for (int v : {1, 2, 3, 0xFF, 0x40, 63})
        pc::Out(0x3C9, std::uint8_t(v));
    const auto& dac = pc.machine.vga().dac();
    EXPECT_EQ(dac[30], 1);
    EXPECT_EQ(dac[32], 3);
    // Only the low six bits are kept: 0xFF becomes 0x3F, and 0x40 becomes 0 because its one set
    // bit is bit 6. The reads through index 11 below return these stored values, not the ones
    // written.
    EXPECT_EQ(dac[33], 0x3F);
    EXPECT_EQ(dac[34], 0x00);
    EXPECT_EQ(dac[35], 63);
    pc::Out(0x3C7, 11);
    EXPECT_EQ(pc::In(0x3C9), 0x3F);
    EXPECT_EQ(pc::In(0x3C9), 0);
    EXPECT_EQ(pc::In(0x3C9), 63);
}

TEST(ModeSet, TextModeClearsTextMemoryAndHomesTheCursor) {
    TestPc pc;
    pc.machine.text_memory()[500] = 'x';
    pc.machine.Byte(mem::kBdaCursorColumn) = 7;
    // A word sent to the index port puts its low byte there and its high byte in the data port
    // after it. This sets register 0x0E, the high half of the cursor location, to 0x12, so the
    // later check for 0 can only pass if the mode set resets it.
    pc::OutWord(0x3D4, 0x120E);
    mode13::SetTextMode();
    // A text cell is two bytes, the character and then its attribute, so the loop steps by two and
    // expects a space in light grey on black.
    for (std::uint32_t i = 0; i < mem::kTextSize; i += 2) {
        ASSERT_EQ(pc.machine.text_memory()[i], 0x20);
        ASSERT_EQ(pc.machine.text_memory()[i + 1], 0x07);
    }
    EXPECT_EQ(pc.CursorColumn(), 0);
    EXPECT_EQ(pc.CursorRow(), 0);
    EXPECT_EQ(pc.machine.vga().cursor_location(), 0);
    EXPECT_EQ(pc.machine.vga().cursor_start(), 0x0D);
    EXPECT_EQ(pc.machine.vga().cursor_end(), 0x0E);
    EXPECT_EQ(pc.machine.Word(mem::kBdaCursorShape), 0x0607);
}

TEST(ModeSet, Mode13ClearsTheWholeGraphicsWindowAndLoadsTheDefaultPalette) {
    TestPc pc;
    // The visible picture takes 320 * 200 = 64000 bytes. Offset 0xFFFF lies beyond it, so a clear
    // that stopped at the picture's end would leave this 9 behind.
    pc.machine.graphics_memory()[0xFFFF] = 9;
    mode13::SetMode13();
    for (std::uint32_t i = 0; i < mem::kGraphicsSize; ++i)
        ASSERT_EQ(pc.machine.graphics_memory()[i], 0);
    const auto& dac = pc.machine.vga().dac();
    // The offset is colour * 3 plus 0 for red, 1 for green or 2 for blue. For example, 6 * 3 + 1
    // is the green of colour 6, which is 21 to make brown instead of dark yellow.
    EXPECT_EQ(dac[15 * 3], 63);      // white
    EXPECT_EQ(dac[6 * 3 + 1], 21);   // brown
    EXPECT_EQ(dac[31 * 3], 63);      // the brightest grey
    EXPECT_EQ(dac[32 * 3 + 2], 63);  // the first hue is blue
    EXPECT_EQ(dac[44 * 3 + 1], 63);  // yellow
    EXPECT_EQ(dac[255 * 3], 0);
}

// DOS's standard output on the screen: the teletype writes characters only
// (each cell keeps its attribute) and, scrolling at the bottom, fills the new
// row with the attribute of the cell where the cursor stands, as the PC
// BIOS does.
TEST(Teletype, ScrollingFillsTheNewRowWithTheAttributeAtTheCursor) {
    struct Case {
        const char* what;
        int column;  // where the cursor stands on row 24
        const char* text;
        int fill_from;  // the column whose attribute fills the new row
    };
    const Case cases[] = {
        {"line feed", 5, "\n", 5},
        {"wrap at the last column", 79, "x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        std::uint8_t* text = pc.machine.text_memory();
        // Each column gets an attribute that repeats only every 16 columns, so the fill shows
        // which column it came from: 0x15 for column 5 and 0x10 for column 0.
        for (int col = 0; col < 80; ++col)
            text[24 * 160 + col * 2 + 1] = std::uint8_t(0x10 + col % 16);
        pc.machine.Byte(mem::kBdaCursorColumn) = std::uint8_t(c.column);
        pc.machine.Byte(mem::kBdaCursorRow) = 24;
        for (const char* p = c.text; *p; ++p)
            pc.machine.vga().Teletype(std::uint8_t(*p), 0);
        std::uint8_t fill = std::uint8_t(0x10 + c.fill_from % 16);
        for (int col = 0; col < 80; ++col) {
            // In the wrap case the x is written at column 79 of this row before the scroll, so it
            // must have moved up and left a blank here.
            ASSERT_EQ(text[24 * 160 + col * 2], 0x20) << "column " << col;
            ASSERT_EQ(text[24 * 160 + col * 2 + 1], fill) << "column " << col;
        }
        // The old bottom row moved up with its attributes.
        EXPECT_EQ(text[23 * 160 + 7 * 2 + 1], 0x17);
        EXPECT_EQ(pc.CursorRow(), 24);
    }
}

// Service 1 of interrupt 16h looks at the next key without taking it and clears the zero flag if
// there is one. The reads that follow must therefore still start at 'a' and must not meet the
// refused 'z'.
TEST(Keyboard, HoldsFifteenKeystrokesAndDropsTheSixteenth) {
    TestPc pc;
    Keyboard& kb = pc.machine.keyboard();
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(kb.Push({0x1E, std::uint8_t('a' + i)}));
    EXPECT_FALSE(kb.Push({0x1E, 'z'}));
    Regs r;
    r.ax = 0x0100;
    pc::Int16(r);
    EXPECT_FALSE(r.zero_flag);
    EXPECT_EQ(r.al(), 'a');
    for (int i = 0; i < 15; ++i) {
        Regs read;
        pc::Int16(read);
        EXPECT_EQ(read.al(), 'a' + i);
    }
    // The empty buffer is probed with the peek because the reading service would wait for a key.
    Regs empty;
    empty.ax = 0x0100;
    pc::Int16(empty);
    EXPECT_TRUE(empty.zero_flag);
}

TEST(FontInformation, PointsIntoTheVideoBios) {
    TestPc pc;
    Regs r;
    // Service 11h, subfunction 30h returns a font's address in ES:BP, and BH = 3 selects the 8 by
    // 8 font.
    r.ax = 0x1130;
    r.bx = 0x0300;
    pc::Int10(r);
    EXPECT_EQ(pc::RealPtr(r.es, r.bp), pc.machine.At(mem::kFont8));
}

TEST(Cp437, LiteralsConvertAtCompileTimeAndRoundTrip) {
    constexpr auto text = "└> é è ê à"_cp;
    // Ten characters give ten bytes here, where the UTF-8 source takes sixteen. A literal that
    // kept its UTF-8 bytes would fail to compile.
    static_assert(text.length == 10);
    EXPECT_EQ(static_cast<unsigned char>(text.bytes[0]), 0xC0);
    EXPECT_EQ(static_cast<unsigned char>(text.bytes[3]), 0x82);
    EXPECT_EQ(static_cast<unsigned char>(text.bytes[5]), 0x8A);
    EXPECT_EQ(static_cast<unsigned char>(text.bytes[7]), 0x88);
    EXPECT_EQ(static_cast<unsigned char>(text.bytes[9]), 0x85);
    for (int b = 0; b < 256; ++b) {
        std::string one(1, char(b));
        auto back = cp437::FromUtf8(cp437::ToUtf8(one));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, one) << b;
        auto from_glyph = cp437::FromUtf8(cp437::GlyphsToUtf8(one));
        ASSERT_TRUE(from_glyph.has_value()) << b;
        // Byte 0 draws as a blank, just as the space does, so its glyph need not lead back to 0.
        // It only has to convert to something.
        if (b != 0) {
            EXPECT_EQ(*from_glyph, one) << b;
        }
    }
    EXPECT_FALSE(cp437::FromUtf8("\xE2\x82\xAC").has_value())
        << "the euro sign is not in code page 437";
    EXPECT_FALSE(cp437::FromUtf8("\xC3").has_value()) << "a cut sequence is not UTF-8";
}

TEST(CountedString, TruncatesOnAssignmentAndConcatenation) {
    PStr<4> ext = PString("abcdef");
    EXPECT_EQ(ext.view(), "abcd");
    PString long_one(std::string(250, 'x'));
    // 250 + 10 characters are cut to 255, so five digits survive. Index 254 counts from zero and
    // holds the fifth, '4'.
    PString joined = long_one + PString("0123456789");
    EXPECT_EQ(joined.size(), 255u);
    EXPECT_EQ(joined[254], '4');
    // Pos, Copy, Delete and Insert count from 1, unlike the [] operator: the first backslash of
    // a\b\c is at 2.
    EXPECT_EQ(Pos("\\", PString("a\\b\\c")), 2u);
    EXPECT_EQ(Copy(PString("abcdef"), 3, 2).view(), "cd");
    PString d("abcdef");
    Delete(d, 2, 3);
    EXPECT_EQ(d.view(), "aef");
    Insert("XY", d, 2);
    EXPECT_EQ(d.view(), "aXYef");
    EXPECT_EQ(IntToStr(-156).view(), "-156");
}

// Deleting and inserting work at compile time too, with any standard
// library (libc++ 13 has no constexpr std::string), and keep the bounds.
struct EditCase {
    const char* before;
    bool insert;
    const char* what;
    std::size_t index, count;
    const char* after;
};
// The rows probe the edges: a count past the end deletes to the end, and deleting at index 0 or
// past the end changes nothing. Inserting at 0 goes to the front, and at 9 it appends. The last
// row makes 7 + 2 = 9 characters in a string of 8, so the g is lost.
constexpr EditCase kEdits[] = {
    {"abcdef", false, "", 2, 3, "aef"},        {"abcdef", false, "", 5, 9, "abcd"},
    {"abcdef", false, "", 7, 1, "abcdef"},     {"abcdef", false, "", 0, 1, "abcdef"},
    {"abcdef", false, "", 1, 0, "abcdef"},     {"abc", true, "XY", 2, 0, "aXYbc"},
    {"abc", true, "XY", 0, 0, "XYabc"},        {"abc", true, "XY", 9, 0, "abcXY"},
    {"abcdefg", true, "XY", 3, 0, "abXYcdef"},
};
constexpr bool EditsHold() {
    for (const EditCase& c : kEdits) {
        PStr<8> s(c.before);
        if (c.insert)
            Insert(c.what, s, c.index);
        else
            Delete(s, c.index, c.count);
        if (s.view() != std::string_view(c.after))
            return false;
    }
    return true;
}
static_assert(EditsHold());

TEST(CountedString, InsertKeepsTheMaximumLength) {
    PStr<5> s("abcde");
    // The inserted text takes priority over the tail: abXYcde is cut to five characters, dropping
    // d and e.
    Insert("XY", s, 3);
    EXPECT_EQ(s.view(), "abXYc");
    PString full(std::string(255, 'x'));
    Insert("Y", full, 1);
    EXPECT_EQ(full.size(), 255u);
    EXPECT_EQ(full[0], 'Y');
}

TEST(Heap, CountsFreeBytesAndRefusesBlocksBeyondThem) {
    testing::TestPcOptions options;
    options.machine.memory_bytes = 1000;
    TestPc pc(options);
    std::uint8_t* a = rt::GetMem(600);
    EXPECT_EQ(rt::MemAvail(), 400u);
    // 401 is one byte more than the 400 left, the smallest request that must fail.
    EXPECT_EQ(pc.RunToHalt([] { rt::GetMem(401); }), 203);
    EXPECT_EQ(pc.output, "Runtime error 203 at 0000:0000.\n");
    rt::FreeMem(a, 600);
    // Getting back to 1000 also shows that the refused request took nothing from the count.
    EXPECT_EQ(rt::MemAvail(), 1000u);
}

}  // namespace
}  // namespace vague
