// The DAC palette: loading entries through the ports and the searches for
// the darkest and brightest entry with their visiting order and ties.
#include <gtest/gtest.h>

#include <functional>

#include "gfx/palette.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::TestPc;

// Palette loading and the colour searches are checked against the DAC of a virtual VGA, a flat
// array of three bytes per entry in the order red, green, blue. This helper writes an entry
// straight into that array, without the ports, so a search can be given a known palette. Both
// tests first spoil the pixel mask and then expect the palette code to have set it back to FFh.
void SetEntry(TestPc& pc, int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto& dac = pc.machine.vga().dac();
    dac[3 * index] = r;
    dac[3 * index + 1] = g;
    dac[3 * index + 2] = b;
}

TEST(Palette, SetPaletteWritesExactlyTheEntriesItIsGiven) {
    TestPc pc;
    std::vector<std::uint8_t> pal(768);
    for (int i = 0; i < 768; ++i)
        pal[i] = std::uint8_t(i % 64);
    // Port 3C6h is the VGA pixel mask. It starts at a value other than FFh, so the check below
    // shows that SetPalette writes it.
    pc::Out(0x3C6, 0x0F);
    pc.machine.vga().dac().fill(0x2A);
    palette::SetPalette(pal.data(), 0, 256);
    EXPECT_EQ(pc.machine.vga().pixel_mask(), 0xFF);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(pc.machine.vga().dac()[i], pal[i]) << i;

    // 2Ah marks the bytes that must stay untouched. Entry 10 starts at byte 30, so two entries
    // cover bytes 30 to 35.
    pc.machine.vga().dac().fill(0x2A);
    const std::uint8_t two[6] = {1, 2, 3, 4, 5, 6};
    palette::SetPalette(two, 10, 2);
    for (int i = 0; i < 768; ++i) {
        std::uint8_t want = (i >= 30 && i < 36) ? two[i - 30] : 0x2A;
        ASSERT_EQ(pc.machine.vga().dac()[i], want) << "byte " << i;
    }
}

// The order is 0, 255, 254 and so on down to 1, and an equal sum replaces the earlier find. With
// all entries equal the answer is therefore 1, the last one visited, and of 7 and 200 it is 7.
TEST(Palette, SearchesVisitZeroThenDownwardsAndTiesGoToTheLaterEntry) {
    struct Case {
        const char* what;
        std::function<void(TestPc&)> setup;
        int darkest;
        int brightest;
    } cases[] = {
        {"all entries equal", [](TestPc& pc) { pc.machine.vga().dac().fill(20); }, 1, 1},
        {"entry 0 black, the rest brighter",
         [](TestPc& pc) {
             pc.machine.vga().dac().fill(30);
             SetEntry(pc, 0, 0, 0, 0);
         },
         0, 1},
        {"entries 0 and 16 black",
         [](TestPc& pc) {
             pc.machine.vga().dac().fill(30);
             SetEntry(pc, 0, 0, 0, 0);
             SetEntry(pc, 16, 0, 0, 0);
         },
         16, 1},
        {"entries 7 and 200 white, the rest darker",
         [](TestPc& pc) {
             pc.machine.vga().dac().fill(10);
             SetEntry(pc, 7, 63, 63, 63);
             SetEntry(pc, 200, 63, 63, 63);
         },
         1, 7},
        {"entry 0 alone the brightest",
         [](TestPc& pc) {
             pc.machine.vga().dac().fill(10);
             SetEntry(pc, 0, 63, 0, 0);
         },
         1, 0},
        {"entry 255 alone the darkest, sums by all three components",
         [](TestPc& pc) {
             pc.machine.vga().dac().fill(10);
             // The sums are 29 here, 30 for the filled entries and 31 for entry 128. A search that
             // looked at red alone would call this entry the brightest instead.
             SetEntry(pc, 255, 29, 0, 0);
             SetEntry(pc, 128, 0, 0, 31);
         },
         255, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        c.setup(pc);
        pc::Out(0x3C6, 0x00);
        EXPECT_EQ(palette::DarkestColor(), c.darkest);
        EXPECT_EQ(pc.machine.vga().pixel_mask(), 0xFF);
        EXPECT_EQ(palette::BrightestColor(), c.brightest);
    }
}

}  // namespace
}  // namespace vague
