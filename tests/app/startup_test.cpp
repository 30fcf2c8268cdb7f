// The start-up: every module's state zeroed, the initialisation steps, and
// the development entry that leaves what the animation loop starts from.
#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/wave.h"
#include "gfx/font8.h"
#include "gfx/mode13.h"
#include "support/test_pc.h"
#include "support/wave_reference.h"

namespace vague {
namespace {

TEST(Startup, TheDevelopmentEntryLeavesWhatTheLoopStartsFrom) {
    testing::TestPc pc;
    wave::state.Phase = 77;  // left over from an earlier run
    wave::state.LastKey = 0x1B;
    app::ResetModules();
    app::RunInitialisation();
    EXPECT_EQ(font8::state.FontPtr, pc.machine.At(mem::kFont8));
    EXPECT_EQ(mode13::state.DrawTarget, pc.machine.At(mem::kGraphics));
    app::PrepareDevelopmentImage();

    const auto& s = wave::state;
    EXPECT_EQ(pc.machine.vga().mode(), 0x13);
    EXPECT_EQ(s.Amplitude, 30);
    EXPECT_EQ(s.Frequency, 2);
    EXPECT_EQ(s.Phase, 0);
    EXPECT_EQ(s.LastKey, 0);
    EXPECT_EQ(s.FillColor, 0);
    auto table = testing::ReferenceWaveTable(30, 2);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(s.WaveTable[i], table[i]) << "index " << i;
    ASSERT_NE(s.SourceImage, nullptr);
    ASSERT_NE(s.BackBuffer, nullptr);
    EXPECT_EQ(mode13::state.DrawTarget, s.BackBuffer) << "frames are built off-screen";
    EXPECT_EQ(pc.runtime.free_bytes(), 560000u - 128000u);
    EXPECT_EQ(pc.machine.vga().dac(), app::DevelopmentPalette());

    // The fill colour is the darkest entry and never occurs in the picture,
    // so the strips that the wave uncovers show.
    auto palette = app::DevelopmentPalette();
    for (int i = 1; i < 256; ++i)
        EXPECT_GT(palette[i * 3] + palette[i * 3 + 1] + palette[i * 3 + 2], 0) << "entry " << i;
    for (int i = 0; i < 64000; ++i)
        ASSERT_NE(s.SourceImage[i], s.FillColor) << "byte " << i;
}

TEST(Startup, OneProcessRunsTheProgramAgainAndAgain) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        testing::TestPc pc;
        for (int i = 0; i < run; ++i)
            pc.TypeExtended(0x4D);  // Right
        pc.TypeChar(0x1B, 0x01);
        EXPECT_EQ(pc.RunToHalt([] { app::RunProgram(); }), 0);
        EXPECT_EQ(wave::state.Amplitude, 30 + 5 * run);
        EXPECT_EQ(wave::state.Phase, run + 1);
        EXPECT_EQ(pc.runtime.blocks_in_use(), 0u);
    }
}

}  // namespace
}  // namespace vague
