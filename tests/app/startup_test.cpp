// The start-up as a whole: one process runs the program again and again,
// each run from zeroed module state.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/wave.h"
#include "console/textscr.h"
#include "errors/errors.h"
#include "gfx/font8.h"
#include "gfx/mode13.h"
#include "gfx/vesa2.h"
#include "image/bufread.h"
#include "image/pcx.h"
#include "platform/runtime_file.h"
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

// Every module that keeps state: how to leave every member of it changed,
// and whether all of it is back at the start state. Much of it is set again
// by the initialisation or the run (the font pointer, the drawing target,
// the text attribute), so a missing reset would not show in a run; here it
// does. Keys, Files, Palette and HexFmt keep no state.
struct ModuleState {
    const char* name;
    std::function<void()> dirty;
    std::function<bool()> at_start;
};

template <typename T>
bool AllZero(const T& object) {
    static_assert(std::is_trivially_copyable_v<T>);
    T zero{};
    return std::memcmp(&object, &zero, sizeof(T)) == 0;
}

std::uint8_t g_somewhere[16];

const std::vector<ModuleState>& Modules() {
    static const std::vector<ModuleState> modules = {
        {"textscr",
         [] {
             textscr::state.TextAttr = 0x1E;
             textscr::state.SavedCursor = {7, 9};
         },
         [] {
             const auto& s = textscr::state;
             return s.TextAttr == 0 && s.SavedCursor.column == 0 && s.SavedCursor.row == 0;
         }},
        {"font8", [] { font8::state.FontPtr = g_somewhere; },
         [] { return font8::state.FontPtr == nullptr; }},
        {"mode13", [] { mode13::state.DrawTarget = g_somewhere; },
         [] { return mode13::state.DrawTarget == nullptr; }},
        {"errors", [] { errors::state.ErrorExitCode = 2; },
         [] { return errors::state.ErrorExitCode == 0; }},
        {"bufread",
         [] {
             auto& s = bufread::state;
             rt::Assign(s.BufFile, "IMAGE.PCX");
             s.BufPtr = g_somewhere;
             s.BufSize = 100;
             s.BufLimit = 200;
             s.BufIndex = 3;
             s.BufCount = 4;
             s.BufEnd = true;
         },
         [] {
             const auto& s = bufread::state;
             return s.BufFile.name().empty() && !s.BufFile.is_open() && s.BufPtr == nullptr &&
                    s.BufSize == 0 && s.BufLimit == 0 && s.BufIndex == 0 && s.BufCount == 0 &&
                    !s.BufEnd;
         }},
        {"vesa2",
         [] {
             auto& s = vesa2::state;
             s.VesaStatus = 0x004F;
             s.VbeInfo[511] = 1;
             s.CurrentMode = 0x13;
             s.ModeInfo[255] = 1;
             s.ReadWindow = s.WriteWindow = 1;
             s.GranularityShift = s.WriteBank = s.ReadBank = 2;
             s.VisualPage = s.ActivePage = s.LastPage = 3;
             s.VisualPageOffset = s.ActivePageOffset = s.PageSize = 64000;
             s.PageTable[9] = {1, 2, 3};
         },
         [] { return AllZero(vesa2::state); }},
        {"pcx",
         [] {
             pcx::state.PcxHeader.Manufacturer = 10;
             pcx::state.PcxBuffer[pcx::kPcxBufferSize - 1] = 1;
         },
         [] { return AllZero(pcx::state); }},
        {"wave",
         [] {
             auto& s = wave::state;
             s.WaveTable[255] = -1;
             s.SourceImage = s.BackBuffer = g_somewhere;
             s.ImageName = "IMAGE.PCX";
             s.Amplitude = 35;
             s.Frequency = 3;
             s.FillColor = 4;
             s.Phase = 5;
             s.LastKey = 0x1B;
         },
         [] {
             const auto& s = wave::state;
             return std::all_of(s.WaveTable.begin(), s.WaveTable.end(),
                                [](std::int16_t v) { return v == 0; }) &&
                    s.SourceImage == nullptr && s.BackBuffer == nullptr && s.ImageName.empty() &&
                    s.Amplitude == 0 && s.Frequency == 0 && s.FillColor == 0 && s.Phase == 0 &&
                    s.LastKey == 0;
         }},
    };
    return modules;
}

TEST(Startup, TheStartUpBringsEveryModuleBackToItsStartState) {
    for (const ModuleState& m : Modules())
        m.dirty();
    for (const ModuleState& m : Modules())
        EXPECT_FALSE(m.at_start()) << m.name << ": the test leaves nothing changed";
    app::ResetModules();
    for (const ModuleState& m : Modules())
        EXPECT_TRUE(m.at_start()) << m.name << " keeps state of the run before";
}

// The same through the program's entry: a run stopped at its first prompt
// (no name on the command line, no key typed) finds every module that the
// start-up and the prompt leave alone at its start state, however the run
// before left it.
TEST(Startup, ARunStartsFromTheStartStateOfEveryModule) {
    auto modules_at_start_at_the_prompt = [] {
        testing::TestPc pc;
        EXPECT_THROW(app::RunProgram(), testing::NoMoreKeys);
        std::vector<std::string> at_start;
        for (const ModuleState& m : Modules()) {
            if (m.at_start())
                at_start.push_back(m.name);
        }
        return at_start;
    };
    app::ResetModules();
    const std::vector<std::string> fresh = modules_at_start_at_the_prompt();
    ASSERT_GE(fresh.size(), 3u) << "the prompt leaves too little untouched to tell";
    for (const ModuleState& m : Modules())
        m.dirty();
    EXPECT_EQ(modules_at_start_at_the_prompt(), fresh);
}

// What a run leaves for anyone to see: its exit code and standard output,
// the text screen, the last frame (mode 3 does not clear graphics memory),
// the refreshes it took and the heap.
struct Outcome {
    int code = 0;
    std::string output;
    std::vector<std::uint8_t> text, frame;
    std::uint64_t dots = 0;
    std::uint32_t free_bytes = 0;
    std::size_t blocks = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome RunOnce(const std::string& param, std::vector<std::uint8_t> extended_keys) {
    testing::TestPcOptions options;
    options.params = {param};
    testing::TestPc pc(options);
    pc.TypeChar(0x0D, 0x1C);
    for (std::uint8_t scan : extended_keys)
        pc.TypeExtended(scan);
    pc.TypeChar(0x1B, 0x01);
    Outcome o;
    o.code = pc.RunToHalt([] { app::RunProgram(); });
    o.output = pc.output;
    o.text.assign(pc.machine.text_memory(), pc.machine.text_memory() + 4000);
    o.frame.assign(pc.machine.graphics_memory(), pc.machine.graphics_memory() + 64000);
    o.dots = pc.host.NowDots();
    o.free_bytes = pc.runtime.free_bytes();
    o.blocks = pc.runtime.blocks_in_use();
    return o;
}

TEST(Startup, ARunAfterOtherRunsShowsWhatItShowedBefore) {
    testing::TempDir dir;
    std::vector<std::uint8_t> stripes(64000);
    for (std::size_t i = 0; i < stripes.size(); ++i)
        stripes[i] = std::uint8_t(i % 320 / 4);
    testing::PcxBuilder()
        .EncodeImage(stripes, 320, 200)
        .Palette(testing::PcxBuilder::RampPalette())
        .Write(dir / "stripes.pcx");
    testing::PcxBuilder()
        .EncodeImage(std::vector<std::uint8_t>(64000, 200), 320, 200)
        .Palette(testing::PcxBuilder::RampPalette())
        .Write(dir / "flat.pcx");
    const std::string stripes_name = (dir / "stripes").string();
    const std::vector<std::uint8_t> keys = {0x48, 0x4D, 0x4D};  // Up, Right, Right

    Outcome first = RunOnce(stripes_name, keys);
    ASSERT_EQ(first.code, 0);
    // Other runs in between: one that ends with a fatal report, one with
    // another picture and other keys.
    Outcome missing = RunOnce((dir / "missing").string(), {});
    EXPECT_NE(missing.code, 0);
    RunOnce((dir / "flat.pcx").string(), {0x50, 0x4B, 0x4B, 0x4B});
    Outcome again = RunOnce(stripes_name, keys);
    EXPECT_TRUE(again == first);
    EXPECT_EQ(again.output, first.output);
    EXPECT_EQ(again.code, first.code);
    EXPECT_EQ(again.dots, first.dots);
    EXPECT_EQ(again.free_bytes, first.free_bytes);
}

}  // namespace
}  // namespace vague
