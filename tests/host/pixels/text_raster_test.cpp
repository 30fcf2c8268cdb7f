// Drawing the virtual VGA's picture: text cells with the ninth column,
// colours through the attribute palette and the DAC, blinking, the cursor,
// and mode 13h.
#include <gtest/gtest.h>

#include "host/pixels/text_raster.h"
#include "platform/pc.h"
#include "support/test_pc.h"

namespace vague::host {
namespace {

using testing::TestPc;

// A font where every glyph has only its eighth (rightmost) column lit on
// every line, and 'X' only its first column on line 0.
Cp437Font RightColumnFont() {
    Cp437Font font;
    font.height = 16;
    font.glyphs.assign(256 * 16, 0x01);
    std::fill_n(font.glyphs.begin() + 'X' * 16, 16, 0);
    font.glyphs['X' * 16] = 0x80;
    return font;
}

struct Picture {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kTextWidth * kTextHeight);
    std::uint32_t At(int x, int y) const { return pixels[y * kTextWidth + x]; }
    // The pixel at dot (x, y) of cell (column, row).
    std::uint32_t Cell(int column, int row, int x, int y) const {
        return At(column * kCellWidth + x, row * kCellHeight + y);
    }
};

void PutCell(TestPc& pc, int column, int row, std::uint8_t ch, std::uint8_t attr) {
    pc.machine.At(mem::kText)[row * 160 + column * 2] = ch;
    pc.machine.At(mem::kText)[row * 160 + column * 2 + 1] = attr;
}

Picture Draw(TestPc& pc, const Cp437Font& font, std::uint64_t refresh = 0) {
    Picture p;
    RasterText(TextScreenOf(pc.machine, font, refresh), p.pixels.data());
    return p;
}

std::uint32_t TextColor(TestPc& pc, int color) {
    return DacColor(pc.machine.vga().dac(), pc.machine.vga().text_color_to_dac(color));
}

TEST(DacColor, WidensEverySixBitValueAsAVgaDoes) {
    std::array<std::uint8_t, 768> dac{};
    for (int v = 0; v < 64; ++v) {
        dac[0] = std::uint8_t(v);
        dac[1] = std::uint8_t(63 - v);
        dac[2] = std::uint8_t(v | 0xC0);  // bits above the sixth do not count
        std::uint32_t c = DacColor(dac, 0);
        std::uint32_t w = std::uint32_t((v << 2) | (v >> 4));
        std::uint32_t w2 = std::uint32_t(((63 - v) << 2) | ((63 - v) >> 4));
        EXPECT_EQ(c, 0xFF000000u | w << 16 | w2 << 8 | w) << v;
    }
}

TEST(TextRaster, NinthColumnRepeatsTheEighthOnlyForLineDrawingCharacters) {
    TestPc pc;
    Cp437Font font = RightColumnFont();
    struct Case {
        std::uint8_t ch;
        bool ninth_lit;
    };
    const Case cases[] = {{0xBF, false}, {0xC0, true},  {0xC4, true},
                          {0xDF, true},  {0xE0, false}, {'A', false}};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        PutCell(pc, int(i), 3, cases[i].ch, 0x1E);  // yellow on blue
    Picture p = Draw(pc, font);
    std::uint32_t yellow = TextColor(pc, 14), blue = TextColor(pc, 1);
    ASSERT_NE(yellow, blue);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(int(cases[i].ch));
        for (int y = 0; y < 16; ++y) {
            EXPECT_EQ(p.Cell(int(i), 3, 7, y), yellow);
            EXPECT_EQ(p.Cell(int(i), 3, 8, y), cases[i].ninth_lit ? yellow : blue);
            EXPECT_EQ(p.Cell(int(i), 3, 0, y), blue);
        }
    }
    // A cell of the default screen: light grey blank on black.
    EXPECT_EQ(p.Cell(79, 24, 8, 15), TextColor(pc, 0));
}

TEST(TextRaster, ColoursComeFromTheDacThroughTheAttributePalette) {
    TestPc pc;
    Cp437Font font = RightColumnFont();
    PutCell(pc, 0, 0, 'X', 0x3F);  // white on cyan
    // Reprogram the DAC entry that text colour 3 uses, as a program may.
    std::uint8_t entry = pc.machine.vga().text_color_to_dac(3);
    pc::Out(0x3C8, entry);
    pc::Out(0x3C9, 10);
    pc::Out(0x3C9, 20);
    pc::Out(0x3C9, 30);
    Picture p = Draw(pc, font);
    EXPECT_EQ(p.Cell(0, 0, 1, 0), 0xFF000000u | 40u << 16 | 81u << 8 | 121u);
    EXPECT_EQ(p.Cell(0, 0, 0, 0), 0xFFFFFFFFu);
    // The pixel mask applies to text colours too.
    pc::Out(0x3C6, 0x00);
    p = Draw(pc, font);
    std::array<std::uint8_t, 768> dac = pc.machine.vga().dac();
    EXPECT_EQ(p.Cell(0, 0, 0, 0), DacColor(dac, 0));
}

TEST(TextRaster, BlinkBitHidesTheForegroundEverySixteenRefreshes) {
    TestPc pc;
    Cp437Font font = RightColumnFont();
    PutCell(pc, 5, 5, 'X', 0xCE);  // blinking yellow on red (background 4, not 12)
    std::uint32_t red = TextColor(pc, 4), yellow = TextColor(pc, 14);
    struct Case {
        std::uint64_t refresh;
        bool shown;
    };
    for (Case c :
         {Case{0, true}, Case{15, true}, Case{16, false}, Case{31, false}, Case{32, true}}) {
        SCOPED_TRACE(c.refresh);
        Picture p = Draw(pc, font, c.refresh);
        EXPECT_EQ(p.Cell(5, 5, 0, 0), c.shown ? yellow : red);
        EXPECT_EQ(p.Cell(5, 5, 1, 0), red);
    }
}

TEST(TextRaster, CursorCoversItsCrtcLinesInTheCellsForeground) {
    Cp437Font font = RightColumnFont();
    struct Case {
        const char* name;
        std::uint8_t start, end;
        std::uint64_t refresh;
        int first, last;  // lines expected lit across the cell; first > last: none
    };
    const Case cases[] = {
        {"the text mode's underline", 0x0D, 0x0E, 0, 13, 14},
        {"a full block", 0x00, 0x0F, 0, 0, 15},
        {"one line", 0x07, 0x07, 3, 7, 7},
        {"the blink's off phase", 0x0D, 0x0E, 8, 1, 0},
        {"on again after 16 refreshes", 0x0D, 0x0E, 16, 13, 14},
        {"hidden by bit 5", 0x2D, 0x0E, 0, 1, 0},
        {"start after end", 0x0E, 0x0D, 0, 1, 0},
        {"end past the cell", 0x0E, 0x1F, 0, 14, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPc pc;
        PutCell(pc, 10, 2, ' ', 0x1A);  // light green on blue
        pc::OutWord(0x3D4, std::uint16_t(0x0A | c.start << 8));
        pc::OutWord(0x3D4, std::uint16_t(0x0B | c.end << 8));
        std::uint16_t cell = 2 * 80 + 10;
        pc::OutWord(0x3D4, std::uint16_t(0x0E | (cell >> 8) << 8));
        pc::OutWord(0x3D4, std::uint16_t(0x0F | (cell & 0xFF) << 8));
        Picture p = Draw(pc, font, c.refresh);
        std::uint32_t green = TextColor(pc, 10), blue = TextColor(pc, 1);
        for (int y = 0; y < 16; ++y) {
            bool lit = y >= c.first && y <= c.last;
            for (int x = 0; x < 7; ++x)  // column 7 is the glyph's own
                ASSERT_EQ(p.Cell(10, 2, x, y), lit ? green : blue) << "line " << y << " dot " << x;
            ASSERT_EQ(p.Cell(10, 2, 8, y), lit ? green : blue) << "line " << y;
        }
        // Nowhere else.
        EXPECT_EQ(p.Cell(11, 2, 0, 14), TextColor(pc, 0));
    }
    // A location past the screen shows no cursor.
    TestPc pc;
    pc::OutWord(0x3D4, 0x0E | (2000 >> 8) << 8);
    pc::OutWord(0x3D4, 0x0F | (2000 & 0xFF) << 8);
    EXPECT_EQ(TextScreenOf(pc.machine, font, 0).cursor_cell, -1);
}

TEST(GraphicsRaster, PixelsAreDacEntriesThroughThePixelMask) {
    TestPc pc;
    pc.machine.vga().SetMode(0x13);
    std::uint8_t* g = pc.machine.At(mem::kGraphics);
    g[0] = 0;
    g[1] = 40;
    g[319] = 255;
    g[63999] = 15;
    std::vector<std::uint32_t> pixels(320 * 200);
    RasterGraphics(pc.machine, pixels.data());
    const auto& dac = pc.machine.vga().dac();
    EXPECT_EQ(pixels[1], DacColor(dac, 40));
    EXPECT_EQ(pixels[319], DacColor(dac, 255));
    EXPECT_EQ(pixels[63999], 0xFFFFFFFFu);  // entry 15: white
    pc::Out(0x3C6, 0x0F);
    RasterGraphics(pc.machine, pixels.data());
    EXPECT_EQ(pixels[1], DacColor(dac, 40 & 0x0F));
}

}  // namespace
}  // namespace vague::host

namespace vague::host {
namespace {

TEST(TextRaster, DrawingSomeRowsLeavesTheOthersAsTheyWere) {
    testing::TestPc pc;
    Cp437Font font;
    font.height = 16;
    font.glyphs.resize(256 * 16);
    for (std::size_t i = 0; i < font.glyphs.size(); ++i)
        font.glyphs[i] = std::uint8_t(i * 37 + 11);
    for (int i = 0; i < 4000; i += 2)
        pc.machine.At(mem::kText)[i] = std::uint8_t(i * 7);
    std::vector<std::uint32_t> before(kTextWidth * kTextHeight), after, full(before.size());
    RasterText(TextScreenOf(pc.machine, font, 0), before.data());
    // Row 7 changes; only it is drawn again.
    pc.machine.At(mem::kText)[7 * 160 + 20] = 'Q';
    pc.machine.At(mem::kText)[7 * 160 + 21] = 0x4E;
    after = before;
    RasterText(TextScreenOf(pc.machine, font, 0), after.data(), 7, 7);
    RasterText(TextScreenOf(pc.machine, font, 0), full.data());
    EXPECT_EQ(after, full);
    // Rows outside the range are not written at all.
    std::vector<std::uint32_t> untouched(before.size(), 0x12345678u);
    RasterText(TextScreenOf(pc.machine, font, 0), untouched.data(), 7, 7);
    for (int y = 0; y < kTextHeight; ++y) {
        bool inside = y / kCellHeight == 7;
        ASSERT_EQ(untouched[std::size_t(y) * kTextWidth] == 0x12345678u, !inside) << "line " << y;
    }
}

}  // namespace
}  // namespace vague::host
