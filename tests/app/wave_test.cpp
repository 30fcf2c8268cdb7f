// The wave: its table, its frames, the settings the arrow keys change and
// the animation loop with its shutdown.
#include "app/wave.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <vector>

#include "console/keys.h"
#include "gfx/mode13.h"
#include "platform/runtime.h"
#include "support/test_pc.h"
#include "support/wave_reference.h"

namespace vague {
namespace {

using testing::ReferenceFrame;
using testing::ReferenceWaveTable;
using testing::TestPc;

// Checks the wave through its module state: a test puts settings into wave::state, has the table
// built, and compares that table, or a frame drawn from it, with what the reference helpers
// compute. The tests share this state, so each starts with a reset, and the settings must be in
// place before the table is built, because drawing works from the finished table. The loop tests
// run AnimationLoop on a virtual PC whose keyboard poll both records the state and the screen and
// types the planned keys.
std::array<int, 256> ProgramTable(int amplitude, int frequency) {
    wave::state.Amplitude = std::uint16_t(amplitude);
    wave::state.Frequency = std::uint16_t(frequency);
    wave::BuildWaveTable();
    std::array<int, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = wave::state.WaveTable[i];
    return table;
}

// 320 amplitudes and 20 frequencies make 6400 tables, so whole tables are compared first and
// single entries only after a mismatch. ASSERT_EQ then names the first wrong entry and ends the
// test there.
TEST(WaveTable, EveryAmplitudeAndFrequencyMatchesTheSineRoundedHalfAwayFromZero) {
    wave::Reset();
    for (int a = 0; a <= 319; ++a) {
        for (int f = 1; f <= 20; ++f) {
            auto expected = ReferenceWaveTable(a, f);
            auto table = ProgramTable(a, f);
            if (table != expected) {
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(table[i], expected[i])
                        << "amplitude " << a << ", frequency " << f << ", index " << i;
            }
        }
    }
}

// The values are written out, so an error that the program and the reference had in common would
// still show. Entry i is amplitude * sin(2 pi * frequency * i / 256), rounded: with 30 and 2,
// index 16 is an eighth of a circle, 30 * 0.7071 = 21.2, hence 21; with 319 and 1, index 255 gives
// -7.83, hence -8.
TEST(WaveTable, KnownEntries) {
    struct Case {
        int amplitude, frequency;
        std::vector<std::pair<int, int>> entries;  // index, value
    };
    const Case cases[] = {
        {30,
         2,
         {{0, 0},
          {1, 1},
          {8, 11},
          {16, 21},
          {32, 30},
          {48, 21},
          {64, 0},
          {96, -30},
          {127, -1},
          {128, 0}}},
        {319, 1, {{32, 226}, {64, 319}, {128, 0}, {192, -319}, {255, -8}}},
        {5,
         20,
         {{0, 0}, {1, 2}, {2, 4}, {3, 5}, {4, 5}, {5, 3}, {6, 1}, {7, -1}, {8, -4}, {9, -5}}},
        {0, 7, {{0, 0}, {50, 0}, {200, 0}}},
    };
    wave::Reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "amplitude " << c.amplitude << ", frequency " << c.frequency);
        auto table = ProgramTable(c.amplitude, c.frequency);
        for (auto [index, value] : c.entries)
            EXPECT_EQ(table[index], value) << "index " << index;
    }
}

// A frame built into a surface with guard bytes on both sides, prefilled
// with `background`: every byte of the 64000 must be written, none outside.
class FrameTest : public ::testing::Test {
  protected:
    // More than twelve rows of 320 bytes, so a pixel misplaced sideways by the largest shift, 319,
    // still lands in a guard and is noticed.
    static constexpr std::size_t kGuard = 4096;

    // The fixed seed gives the same picture in every run. Keeping 250..255 out of it means that
    // the fill colour 252 and the backgrounds 0xFF and 0xFE cannot be mistaken for source pixels.
    void SetUp() override {
        std::mt19937 random(2024);
        source_.resize(64000);
        for (auto& b : source_)
            b = std::uint8_t(random() % 250);  // 250..255 never occur
        // The reset goes first so that it cannot undo the two settings after it.
        wave::Reset();
        wave::state.SourceImage = source_.data();
        wave::state.FillColor = 252;
    }

    // Draws one frame with the table, phase and fill colour now in wave::state, checks both guards
    // and returns a copy of the 64000 bytes between them. The copy stays valid when the next call
    // refills the surface.
    std::vector<std::uint8_t> Draw(std::uint8_t background) {
        surface_.assign(64000 + 2 * kGuard, background);
        // Set again on each call and after the assign, which may move the buffer and leave an
        // older pointer dangling.
        mode13::SetDrawTarget(surface_.data() + kGuard);
        wave::DrawWaveFrame();
        // The surface is 64000 + 2 * 4096 = 72192 bytes; the second guard starts at 68096, and its
        // last byte is 72191.
        for (std::size_t i = 0; i < kGuard; ++i) {
            EXPECT_EQ(surface_[i], background) << "written before the frame";
            EXPECT_EQ(surface_[kGuard + 64000 + i], background) << "written past the frame";
        }
        return {surface_.begin() + kGuard, surface_.begin() + kGuard + 64000};
    }

    std::vector<std::uint8_t> source_;
    std::vector<std::uint8_t> surface_;
};

// The cases take in no shift at all, shifts of nearly and exactly the whole width, and phases up
// to 255, from where the rows further down must wrap round to the start of the table.
TEST_F(FrameTest, EveryByteIsTheShiftedSourceOrTheFillColour) {
    struct Case {
        int amplitude, frequency, phase;
    };
    const Case cases[] = {
        {30, 2, 0},    {30, 2, 1},    {30, 2, 255},  {319, 1, 0},   {319, 1, 64},
        {319, 1, 192}, {319, 20, 37}, {0, 1, 0},     {0, 20, 200},  {5, 20, 200},
        {1, 1, 128},   {160, 3, 99},  {318, 7, 250}, {317, 13, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "amplitude " << c.amplitude << ", frequency "
                                          << c.frequency << ", phase " << c.phase);
        // Called for its effect on wave::state; the returned copy is not needed.
        ProgramTable(c.amplitude, c.frequency);
        wave::state.Phase = std::uint8_t(c.phase);
        // Built from the reference table and not from the program's, so a wrong table fails here
        // as well as a wrong drawing.
        auto expected = ReferenceFrame(source_.data(), ReferenceWaveTable(c.amplitude, c.frequency),
                                       c.phase, wave::state.FillColor);
        // Two backgrounds: a byte left unwritten shows in one of them.
        EXPECT_TRUE(Draw(0xFF) == expected);
        EXPECT_TRUE(Draw(0xFE) == expected);
    }
}

// Row 0 takes the table entry at Phase, and column x shows source column x minus that entry. With
// +319 only x = 319 has a source, column 0; with -319 only x = 0 has one, column 319. A limit that
// is off by one would lose that pixel or read beyond the row.
TEST_F(FrameTest, ExtremeShiftsKeepOneSourceColumn) {
    // Amplitude 319, frequency 1: entry 64 is +319 and entry 192 is -319.
    ProgramTable(319, 1);
    wave::state.Phase = 64;
    auto frame = Draw(0xFF);
    for (int x = 0; x < 319; ++x)
        EXPECT_EQ(frame[x], 252) << "column " << x;
    EXPECT_EQ(frame[319], source_[0]) << "source column 0 ends up in column 319";
    wave::state.Phase = 192;
    frame = Draw(0xFF);
    EXPECT_EQ(frame[0], source_[319]) << "source column 319 ends up in column 0";
    for (int x = 1; x < 320; ++x)
        EXPECT_EQ(frame[x], 252) << "column " << x;
}

// The upward rows end on a step past the maximum: 315 + 5 = 320 becomes 319. The downward ones
// matter because the setting is unsigned: 4 - 5 must end as 0 and not wrap to 65535.
TEST(ChangeSetting, ClampsToMaxThenMinAndStopsAtTheBounds) {
    struct Case {
        const char* name;
        std::uint16_t start, min, max;
        std::int16_t delta;
        std::vector<int> expected;  // after each step
    };
    // Both ends are included, and the sign of the step decides which way the comparison goes.
    auto range = [](int from, int to, int step) {
        std::vector<int> v;
        for (int x = from; step > 0 ? x <= to : x >= to; x += step)
            v.push_back(x);
        return v;
    };
    auto concat = [](std::vector<int> a, std::vector<int> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"Right from 30", 30, 0, 319, +5, concat(range(35, 315, 5), {319, 319, 319})},
        {"Left from 319", 319, 0, 319, -5, concat(range(314, 4, -5), {0, 0, 0})},
        {"Up from 2", 2, 1, 20, +1, concat(range(3, 20, 1), {20, 20})},
        {"Down from 20", 20, 1, 20, -1, concat(range(19, 1, -1), {1, 1})},
        // A value outside the bounds is pulled in by the first step.
        {"Down from 0", 0, 1, 20, -1, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wave::Reset();
        // The value under test is a local variable, so a rebuild of the table takes its amplitude
        // and frequency from here.
        wave::state.Amplitude = 30;
        wave::state.Frequency = 2;
        std::uint16_t value = c.start;
        std::vector<int> seen;
        // The length of the expected list sets the number of steps, so the repeated bounds at its
        // end are further key presses that must change nothing.
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            wave::ChangeSetting(value, c.min, c.max, c.delta);
            seen.push_back(value);
        }
        EXPECT_EQ(seen, c.expected);
    }
}

// Asking for 324 clamps to the 319 already there, which counts as no change. Going down to 314 is
// one, and at frequency 2 entry 32 is a quarter of a circle, so it must equal the new amplitude.
TEST(ChangeSetting, RebuildsTheTableOnlyWhenTheValueChanges) {
    wave::Reset();
    wave::state.Frequency = 2;
    wave::state.Amplitude = 319;
    wave::BuildWaveTable();
    // A mark in the table survives only if the table is not rebuilt.
    wave::state.WaveTable[1] = 12345;
    wave::ChangeSetting(wave::state.Amplitude, 0, 319, +5);
    EXPECT_EQ(wave::state.Amplitude, 319);
    EXPECT_EQ(wave::state.WaveTable[1], 12345) << "rebuilt although the amplitude stayed";
    wave::ChangeSetting(wave::state.Amplitude, 0, 319, -5);
    EXPECT_EQ(wave::state.Amplitude, 314);
    EXPECT_EQ(wave::state.WaveTable[32], 314) << "not rebuilt after a change";
    wave::state.WaveTable[1] = 12345;
    // Set directly to the minimum, without a rebuild. The step to 0 is clamped back to 1, so the
    // mark must survive.
    wave::state.Frequency = 1;
    wave::ChangeSetting(wave::state.Frequency, 1, 20, -1);
    EXPECT_EQ(wave::state.WaveTable[1], 12345);
}

// The animation loop on a virtual PC whose host notes, at the start of
// every pass (its keyboard poll), what the previous pass left on the screen
// and in the state, and types the keys planned for that pass.
class LoopHost : public MachineHost {
  public:
    // One record for each pass, taken before that pass has handled a key or drawn.
    struct Pass {
        std::uint64_t refresh;  // refreshes begun when the pass starts
        std::uint8_t phase, last_key;
        std::uint16_t amplitude, frequency;
        std::vector<std::uint8_t> screen;  // what the previous pass showed
    };

    std::uint64_t NowDots() override { return now_; }
    // Time moves only here, in a jump to the moment waited for, and never backwards; the tests
    // therefore take no real time and give the same dots in every run.
    void WaitUntil(std::uint64_t dots) override { now_ = std::max(now_, dots); }
    void KeyboardService(bool wait_for_key) override {
        // No key could ever arrive during a blocking wait, so it ends the test with an exception
        // instead of hanging it.
        if (wait_for_key)
            throw testing::NoMoreKeys();
        // One pass can call this more than once. As passes start in different refreshes, the
        // refresh number tells a second call from a new pass; without the test, a pass would be
        // recorded twice and its successor's keys typed early.
        std::uint64_t refresh = timing::RefreshIndex(now_);
        if (!passes.empty() && passes.back().refresh == refresh)
            return;  // the read of a key in the same pass
        const std::uint8_t* screen = machine->At(mem::kGraphics);
        passes.push_back({refresh,
                          wave::state.Phase,
                          wave::state.LastKey,
                          wave::state.Amplitude,
                          wave::state.Frequency,
                          {screen, screen + 64000}});
        // The record has just been added, so the size is this pass's number, counted from 1. A
        // pass without planned keys gets an empty list from the map.
        for (Keystroke key : plan[passes.size()])
            machine->keyboard().Push(key);
    }

    Machine* machine = nullptr;
    std::map<std::size_t, std::vector<Keystroke>> plan;  // keys typed before pass n (from 1)
    std::vector<Pass> passes;

  private:
    std::uint64_t now_ = 0;
};

// The scan code comes first, then the character. For keys whose character is 0, LastKey holds the
// scan code plus 0x80: Right, 0x4D, shows up as 0xCD and F1, 0x3B, as 0xBB.
constexpr Keystroke kEsc{0x01, 0x1B}, kRight{0x4D, 0}, kLeft{0x4B, 0}, kUp{0x48, 0}, kDown{0x50, 0},
    kEnter{0x1C, 0x0D}, kLetterA{0x1E, 'a'}, kF1{0x3B, 0};

// What the start-up leaves for the loop: mode 13h, both buffers from the
// heap, BackBuffer as the drawing target, a picture, the starting settings.
struct LoopRun {
    static constexpr std::uint8_t kFill = 9;
    // Declared before the machine, which is constructed with a reference to it; the host gets its
    // pointer back to the machine in the constructor body.
    LoopHost host;
    Machine machine{MachineSettings{}, host};
    rt::Runtime runtime{rt::RuntimeSettings{}};
    std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(64000);
    // Stays -1 unless the loop ends through a Halt, so a plain return is not taken for exit code
    // 0.
    int exit_code = -1;

    LoopRun() {
        host.machine = &machine;
        pc::Bind(&machine);
        rt::Bind(&runtime);
        // Values run from 10 to 209 and so never equal kFill. Each row starts 3 further on than
        // the one above, which makes a wrong row visible as well as a wrong column.
        for (int i = 0; i < 64000; ++i)
            picture[i] = std::uint8_t(10 + (i % 320 + 3 * (i / 320)) % 200);
    }
    // The bindings are global; cleared here, they do not point at a destroyed machine or runtime
    // when the next test begins.
    ~LoopRun() {
        pc::Bind(nullptr);
        rt::Bind(nullptr);
    }
    void Run() {
        wave::Reset();
        mode13::Reset();
        mode13::Init();
        mode13::SetMode13();
        auto& s = wave::state;
        s.SourceImage = rt::GetMem(wave::kImageBytes);
        s.BackBuffer = rt::GetMem(wave::kImageBytes);
        mode13::SetDrawTarget(s.BackBuffer);
        // The loop works on a heap copy, which its shutdown releases; `picture` remains for Frame
        // to compute from afterwards.
        std::copy(picture.begin(), picture.end(), s.SourceImage);
        s.FillColor = kFill;
        s.Amplitude = 30;
        s.Frequency = 2;
        wave::BuildWaveTable();
        s.Phase = 0;
        // The shutdown leaves the loop by throwing Halt with the exit code. Other exceptions, such
        // as NoMoreKeys, pass through and fail the test.
        try {
            wave::AnimationLoop();
        } catch (const rt::Halt& halt) {
            exit_code = halt.code;
        }
    }
    std::vector<std::uint8_t> Frame(int amplitude, int frequency, int phase) const {
        return ReferenceFrame(picture.data(), ReferenceWaveTable(amplitude, frequency), phase,
                              kFill);
    }
};

TEST(AnimationLoop, EscStillBuildsShowsAndAdvancesItsFrameThenShutsDown) {
    LoopRun run;
    run.host.plan[1] = {kEsc};
    run.Run();
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.host.passes.size(), 1u);
    EXPECT_EQ(wave::state.Phase, 1);
    EXPECT_EQ(wave::state.LastKey, 0x1B);
    EXPECT_EQ(run.machine.vga().mode(), 3) << "back in text mode";
    // The text mode leaves graphics memory alone: the Esc frame is there,
    // shown at the start of the first retrace after the run began.
    const std::uint8_t* screen = run.machine.At(mem::kGraphics);
    EXPECT_TRUE(std::vector<std::uint8_t>(screen, screen + 64000) == run.Frame(30, 2, 0));
    // The clock started at 0, so exactly one frame's time has passed: the single pass waited for
    // one retrace.
    EXPECT_EQ(run.host.NowDots(), timing::kDotsPerFrame);
    EXPECT_EQ(run.runtime.blocks_in_use(), 0u) << "both buffers released";
    EXPECT_EQ(run.runtime.free_bytes(), 560000u);
}

// One key is read in each pass and acts on the frame of that same pass. Right, read in pass 2,
// shows as amplitude 35 at the start of pass 3, together with a screen already drawn with 35. Esc
// is the fifth key, so it is read in pass 6, the last.
TEST(AnimationLoop, KeysTypedInOneFrameAreHandledInConsecutiveFrames) {
    LoopRun run;
    run.host.plan[2] = {kRight, kUp, kLeft, kDown, kEsc};
    run.Run();
    EXPECT_EQ(run.exit_code, 0);
    const auto& p = run.host.passes;
    ASSERT_EQ(p.size(), 6u);
    struct Expect {
        int amplitude, frequency, last_key;
    };
    // The state at the start of passes 1..6, so after passes 0..5.
    const Expect expected[] = {{30, 2, 0},    {30, 2, 0},    {35, 2, 0xCD},
                               {35, 3, 0xC8}, {30, 3, 0xCB}, {30, 2, 0xD0}};
    for (std::size_t i = 0; i < p.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "pass " << i + 1);
        EXPECT_EQ(p[i].refresh, i) << "one pass a refresh";
        EXPECT_EQ(p[i].phase, i);
        EXPECT_EQ(p[i].amplitude, expected[i].amplitude);
        EXPECT_EQ(p[i].frequency, expected[i].frequency);
        EXPECT_EQ(p[i].last_key, expected[i].last_key);
        // Before the first pass nothing has been drawn. Later, the screen holds the frame of the
        // pass before, whose phase was one lower than the current one.
        if (i > 0) {
            EXPECT_TRUE(p[i].screen ==
                        run.Frame(expected[i].amplitude, expected[i].frequency, int(i) - 1));
        }
    }
    // Esc is in no record, because no pass starts after it.
    EXPECT_EQ(wave::state.LastKey, 0x1B);
}

// A key planned for pass n shows in p[n], the record at the start of pass n + 1. Esc waits until
// pass 258 because that pass records the screen of pass 257, the first one drawn with phase 0
// again.
TEST(AnimationLoop, OtherKeysChangeNothingAndPhaseWrapsAfter256Frames) {
    LoopRun run;
    run.host.plan[3] = {kEnter};
    run.host.plan[4] = {kLetterA};
    run.host.plan[5] = {kF1};
    run.host.plan[258] = {kEsc};
    run.Run();
    EXPECT_EQ(run.exit_code, 0);
    const auto& p = run.host.passes;
    ASSERT_EQ(p.size(), 258u);
    EXPECT_EQ(p[2].last_key, 0) << "no key read yet";
    EXPECT_EQ(p[3].last_key, 0x0D);
    EXPECT_EQ(p[4].last_key, 'a');
    EXPECT_EQ(p[5].last_key, 0xBB);
    EXPECT_EQ(p[200].last_key, 0xBB) << "kept while no key waits";
    for (const auto& pass : p) {
        EXPECT_EQ(pass.amplitude, 30);
        EXPECT_EQ(pass.frequency, 2);
    }
    EXPECT_EQ(p[255].phase, 255);
    EXPECT_EQ(p[256].phase, 0) << "Phase wraps from 255 to 0";
    EXPECT_EQ(p[257].phase, 1);
    // Same settings, phase 0 again: frame 257 repeats frame 1.
    EXPECT_TRUE(p[257].screen == p[1].screen);
    // Rules out that the screens above are equal merely because the picture stands still.
    EXPECT_FALSE(p[2].screen == p[1].screen);
}

}  // namespace
}  // namespace vague
