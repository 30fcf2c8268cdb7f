// The start-up as a whole: one process runs the program again and again,
// each run from zeroed module state.
#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/wave.h"
#include "gfx/mode13.h"
#include "support/pcx_builder.h"
#include "support/temp_dir.h"
#include "support/test_pc.h"

namespace vague {
namespace {

TEST(Startup, OneProcessRunsTheWholeProgramAgainAndAgain) {
    testing::TempDir dir;
    testing::PcxBuilder()
        .EncodeImage(std::vector<std::uint8_t>(64000, 5), 320, 200)
        .Palette(testing::PcxBuilder::RampPalette())
        .Write(dir / "flat.pcx");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        testing::TestPcOptions options;
        options.params = {(dir / "flat.pcx").string()};
        testing::TestPc pc(options);
        pc.TypeChar(0x0D, 0x1C);  // leaves the start screen
        for (int i = 0; i < run; ++i)
            pc.TypeExtended(0x4D);  // Right
        pc.TypeChar(0x1B, 0x01);
        EXPECT_EQ(pc.RunToHalt([] { app::RunProgram(); }), 0);
        // Left over from the run before, these would be off by its values.
        EXPECT_EQ(wave::state.Amplitude, 30 + 5 * run);
        EXPECT_EQ(wave::state.Phase, run + 1);
        EXPECT_EQ(wave::state.LastKey, 0x1B);
        EXPECT_EQ(pc.runtime.blocks_in_use(), 0u);
        EXPECT_EQ(pc.machine.vga().mode(), 3);
    }
    app::ResetModules();
    EXPECT_EQ(wave::state.Amplitude, 0);
    EXPECT_EQ(wave::state.SourceImage, nullptr);
    EXPECT_EQ(mode13::state.DrawTarget, nullptr);
}

}  // namespace
}  // namespace vague
