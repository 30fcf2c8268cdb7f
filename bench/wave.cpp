// The cost of one animation frame, each figure also as a ratio to a plain
// memcpy of one 64000-byte screen: the frame build (DrawWaveFrame), the copy
// to the screen (ShowScreen) and one whole loop pass without the retrace
// wait, for the starting settings (amplitude 30, frequency 2) and for the
// widest wave (amplitude 319, frequency 20).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/wave.h"
#include "console/keys.h"
#include "gfx/mode13.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace {

using namespace vague;

// A machine on a virtual clock that nobody types on.
class IdleHost : public MachineHost {
  public:
    std::uint64_t NowDots() override { return 0; }
    void WaitUntil(std::uint64_t) override {}
    void KeyboardService(bool) override {}
};

struct Pc {
    IdleHost host;
    Machine machine{MachineSettings{}, host};
    rt::Runtime runtime{rt::RuntimeSettings{}};

    Pc(std::uint16_t amplitude, std::uint16_t frequency) {
        pc::Bind(&machine);
        rt::Bind(&runtime);
        // What the start-up leaves: mode 13h, both buffers from the heap,
        // BackBuffer as the drawing target, a picture.
        wave::Reset();
        mode13::Init();
        mode13::SetMode13();
        wave::state.SourceImage = rt::GetMem(wave::kImageBytes);
        wave::state.BackBuffer = rt::GetMem(wave::kImageBytes);
        mode13::SetDrawTarget(wave::state.BackBuffer);
        for (int i = 0; i < wave::kImageBytes; ++i)
            wave::state.SourceImage[i] = std::uint8_t(i % 320 + i / 320);
        wave::state.Amplitude = amplitude;
        wave::state.Frequency = frequency;
        wave::BuildWaveTable();
    }
    ~Pc() {
        pc::Bind(nullptr);
        rt::Bind(nullptr);
    }
};

void Memcpy64000(benchmark::State& st) {
    std::vector<std::uint8_t> src(wave::kImageBytes, 7), dst(wave::kImageBytes);
    for (auto _ : st) {
        std::memcpy(dst.data(), src.data(), wave::kImageBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * wave::kImageBytes);
}

template <typename Step>
void Measure(benchmark::State& st, Step step) {
    Pc pc(std::uint16_t(st.range(0)), std::uint16_t(st.range(1)));
    for (auto _ : st) {
        step();
        benchmark::ClobberMemory();
    }
}

void DrawWaveFrame(benchmark::State& st) {
    Measure(st, [] {
        wave::DrawWaveFrame();
        wave::state.Phase = std::uint8_t(wave::state.Phase + 1);
    });
}

void ShowScreen(benchmark::State& st) {
    Measure(st, [] { mode13::ShowScreen(wave::state.BackBuffer); });
}

// Steps 1, 2, 4 and 5 of a pass: the keyboard poll, the build, the copy
// to the screen and the next phase.
void LoopPass(benchmark::State& st) {
    Measure(st, [] {
        if (keys::KeyPressed())
            wave::state.LastKey = keys::ReadKey();
        wave::DrawWaveFrame();
        mode13::ShowScreen(wave::state.BackBuffer);
        wave::state.Phase = std::uint8_t(wave::state.Phase + 1);
    });
}

void Settings(benchmark::internal::Benchmark* b) {
    b->Args({30, 2})->Args({319, 20});
}

BENCHMARK(Memcpy64000);
BENCHMARK(DrawWaveFrame)->Apply(Settings);
BENCHMARK(ShowScreen)->Apply(Settings);
BENCHMARK(LoopPass)->Apply(Settings);

// Prints each result with its ratio to the memcpy, which runs first (for
// repeated runs: the mean to the mean, the median to the median).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> with_ratio = runs;
        for (Run& run : with_ratio) {
            const std::string& kind = run.aggregate_name;
            if (!kind.empty() && kind != "mean" && kind != "median")
                continue;
            double ns = run.GetAdjustedRealTime();
            if (run.benchmark_name().rfind("Memcpy64000", 0) == 0)
                memcpy_ns_[kind] = ns;
            else if (memcpy_ns_.count(kind))
                run.counters["x_memcpy"] = benchmark::Counter(ns / memcpy_ns_[kind]);
        }
        ConsoleReporter::ReportRuns(with_ratio);
    }

  private:
    std::map<std::string, double> memcpy_ns_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
