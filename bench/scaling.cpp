// The window host's work per frame on the processor: drawing the VGA's
// picture into pixels and scaling it sharply to the window.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "host/pixels/console_font.h"
#include "host/pixels/scaling.h"
#include "host/pixels/text_raster.h"
#include "platform/machine.h"

namespace {

using namespace vague;

// Stands still at dot 0 and returns from each wait at once; the raster benchmarks need a host only
// to construct their Machine, and they run no program on it.
class IdleHost : public MachineHost {
  public:
    std::uint64_t NowDots() override { return 0; }
    void WaitUntil(std::uint64_t) override {}
    void KeyboardService(bool) override {}
};

void SharpScale(benchmark::State& state) {
    const int source_w = int(state.range(0)), source_h = int(state.range(1));
    const int out_w = int(state.range(2)), out_h = int(state.range(3));
    std::vector<std::uint32_t> source(std::size_t(source_w) * source_h);
    // The OR forces the top byte to FF whatever rand() returns. rand() is not seeded, so each run
    // of the program starts from the same sequence.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = 0xFF000000u | std::uint32_t(std::rand());
    // Planned once outside the loop, so the timing covers Scale alone.
    host::ScalePlan plan = host::PlanScaling(source_w, source_h, out_w, out_h);
    std::vector<std::uint32_t> out(std::size_t(out_w) * out_h);
    host::SharpScaler scaler;
    for (auto _ : state) {
        // Adding plan.x moves the start right by the left margin; no vertical offset is added.
        scaler.Scale(plan, source.data(), source_w, source_h, out.data() + plan.x, out_w);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts output pixels of the scaled picture, without the margins around it.
    state.SetItemsProcessed(state.iterations() * plan.width * plan.height);
}
BENCHMARK(SharpScale)
    ->Args({320, 200, 1024, 768})
    ->Args({720, 400, 1024, 768})
    ->Args({320, 200, 1920, 1080})
    ->Args({720, 400, 1920, 1080});

void RasterTextScreen(benchmark::State& state) {
    IdleHost idle;
    Machine machine(MachineSettings{}, idle);
    host::Cp437Font font;
    font.height = 16;
    font.glyphs.resize(256 * 16);
    // The byte cast wraps, so i = 7 gives 259 - 256 = 3 and the glyph rows vary.
    for (std::size_t i = 0; i < font.glyphs.size(); ++i)
        font.glyphs[i] = std::uint8_t(i * 37);
    // 4000 bytes are 80x25 cells of a character and an attribute, so both vary from cell to cell.
    for (int i = 0; i < 4000; ++i)
        machine.At(mem::kText)[i] = std::uint8_t(i * 13);
    std::vector<std::uint32_t> pixels(host::kTextWidth * host::kTextHeight);
    for (auto _ : state) {
        host::RasterText(host::TextScreenOf(machine, font, 0), pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(RasterTextScreen);

void RasterMode13(benchmark::State& state) {
    IdleHost idle;
    Machine machine(MachineSettings{}, idle);
    machine.vga().SetMode(0x13);
    // One byte per pixel, 320 * 200 = 64000. As 7 is odd, all 256 colours occur before the pattern
    // repeats.
    for (int i = 0; i < 64000; ++i)
        machine.At(mem::kGraphics)[i] = std::uint8_t(i * 7);
    std::vector<std::uint32_t> pixels(320 * 200);
    for (auto _ : state) {
        host::RasterGraphics(machine, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(RasterMode13);

}  // namespace

BENCHMARK_MAIN();
