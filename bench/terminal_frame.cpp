// What the terminal host writes for one frame of the animation, and what it
// costs to make: the picture resampled to the terminal, turned into cells,
// and the bytes for the cells that changed since the previous frame. The
// counter bytes_per_frame is the figure that matters over SSH.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/terminal/frame.h"
#include "platform/machine.h"

namespace {

using namespace vague;
using namespace vague::host;

class IdleHost : public MachineHost {
  public:
    std::uint64_t NowDots() override { return 0; }
    void WaitUntil(std::uint64_t) override {}
    void KeyboardService(bool) override {}
};

// A smooth picture (gradients and a few shapes, like a photograph) or noise
// (every pixel random), with a palette of 256 smooth colours.
std::vector<std::uint8_t> MakePicture(bool noisy) {
    std::vector<std::uint8_t> picture(64000);
    std::mt19937 random(1);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            int v = (x * 128 / 320 + y * 96 / 200) & 0xFF;
            int dx = x - 200, dy = y - 90;
            if (dx * dx + dy * dy < 50 * 50)
                v = 200 + (dx + dy) / 8;
            picture[y * 320 + x] = noisy ? std::uint8_t(random()) : std::uint8_t(v);
        }
    }
    return picture;
}

void LoadPalette(Machine& machine) {
    auto& dac = machine.vga().dac();
    for (int i = 0; i < 256; ++i) {
        dac[i * 3 + 0] = std::uint8_t(32 + 31 * std::sin(i * 0.05));
        dac[i * 3 + 1] = std::uint8_t(32 + 31 * std::sin(i * 0.031 + 2));
        dac[i * 3 + 2] = std::uint8_t(32 + 31 * std::sin(i * 0.017 + 4));
    }
}

// The animation's frame `phase`: every row shifted by a sine of 30 pixels,
// two periods over 256 rows, the uncovered strip black.
void DrawFrame(const std::vector<std::uint8_t>& picture, int phase, std::uint8_t* screen) {
    for (int y = 0; y < 200; ++y) {
        int shift = int(std::lround(30 * std::sin(2 * M_PI * 2 * ((y + phase) & 255) / 256)));
        for (int x = 0; x < 320; ++x) {
            int from = x - shift;
            screen[y * 320 + x] = (from >= 0 && from < 320) ? picture[y * 320 + from] : 0;
        }
    }
}

void TerminalFrame(benchmark::State& bench, bool noisy, term::ColorDepth depth, int columns,
                   int rows) {
    IdleHost idle;
    Machine machine({}, idle);
    machine.vga().SetMode(0x13);
    LoadPalette(machine);
    std::vector<std::uint8_t> picture = MakePicture(noisy);
    term::Renderer renderer(depth);
    term::FrameWriter writer({depth, true, false});
    term::Frame frame;
    frame.Reset(columns, rows);
    std::string out;
    // The first frame draws everything; the figure is for the ones after.
    DrawFrame(picture, 0, machine.graphics_memory());
    renderer.Draw(machine, frame);
    writer.Write(frame, out);
    int phase = 1;
    std::uint64_t bytes = 0, frames = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        DrawFrame(picture, phase, machine.graphics_memory());
        // The host shows every second refresh at 35 frames a second.
        phase += 2;
        out.clear();
        bench.ResumeTiming();
        renderer.Draw(machine, frame);
        writer.Write(frame, out);
        bytes += out.size();
        ++frames;
    }
    bench.counters["bytes_per_frame"] = double(bytes) / double(frames ? frames : 1);
    bench.counters["bytes_per_second_at_35fps"] =
        35.0 * double(bytes) / double(frames ? frames : 1);
}

void Register() {
    struct Depth {
        const char* name;
        term::ColorDepth depth;
    };
    const Depth depths[] = {{"truecolor", term::ColorDepth::kTrueColor},
                            {"256", term::ColorDepth::k256},
                            {"16", term::ColorDepth::k16}};
    // The last two: the largest picture, and a terminal that reports the
    // largest size there is, which costs no more than that.
    const int sizes[][2] = {{80, 24}, {120, 40}, {200, 60}, {640, 240}, {65535, 65535}};
    for (bool noisy : {false, true}) {
        for (const Depth& d : depths) {
            for (const auto& size : sizes) {
                std::string name = std::string("TerminalFrame/") + (noisy ? "noisy" : "smooth") +
                                   "/" + d.name + "/" + std::to_string(size[0]) + "x" +
                                   std::to_string(size[1]);
                benchmark::RegisterBenchmark(name.c_str(), [noisy, depth = d.depth, c = size[0],
                                                            r = size[1]](benchmark::State& s) {
                    TerminalFrame(s, noisy, depth, c, r);
                })->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
