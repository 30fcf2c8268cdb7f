// The PCX decoding loop (the buffered reader and the run-length decoder) on a
// 320x200 picture and on a 4000x4000 one, in pixels per second; and the
// whole LoadPcx of the 320x200 picture (open, header, decoding, palette).
//
//   bench_pcx_decode [--pictures=DIR] [benchmark options]
//   bench_pcx_decode --write-pictures=DIR    writes the two pictures and ends
//
// The pictures are synthetic: bands of equal colours, gradients and noise,
// so that runs and literals (values from C0h on come as runs of 1) mix as in
// a photograph. bench/pcx_peers.sh times other decoders on the same files.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/pcx_builder.h"
#include "errors/errors.h"
#include "image/bufread.h"
#include "image/pcx.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "platform/runtime_file.h"

namespace {

using namespace vague;
using testing::PcxBuilder;

std::filesystem::path g_pictures;

std::vector<std::uint8_t> PicturePixels(int width, int height) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height);
    std::mt19937 random(12345);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int band = (y * 8 / height + x * 4 / width) % 4;
            std::uint8_t v;
            switch (band) {
                case 0:  // flat areas: long runs
                    v = std::uint8_t((x / 50 + y / 50) * 37);
                    break;
                case 1:  // a gradient: short runs
                    v = std::uint8_t((x + y) / 3);
                    break;
                default:  // texture: mostly literals
                    v = std::uint8_t((x * 3 + y * 5) / 4 + random() % 6);
                    break;
            }
            pixels[std::size_t(y) * width + x] = v;
        }
    }
    return pixels;
}

void WritePicture(const std::filesystem::path& path, int width, int height) {
    PcxBuilder b(width, height);
    b.EncodeImage(PicturePixels(width, height), width, height)
        .Palette(PcxBuilder::RampPalette())
        .Write(path);
}

std::filesystem::path PictureFile(int width, int height) {
    return g_pictures / ("bench-" + std::to_string(width) + "x" + std::to_string(height) + ".pcx");
}

class BenchHost : public MachineHost {
  public:
    std::uint64_t NowDots() override { return 0; }
    void WaitUntil(std::uint64_t) override {}
    void KeyboardService(bool) override {}
};

struct Pc {
    BenchHost host;
    Machine machine{MachineSettings{}, host};
    rt::Runtime runtime{rt::RuntimeSettings{}};
    Pc() {
        pc::Bind(&machine);
        rt::Bind(&runtime);
        errors::Init();
    }
    ~Pc() {
        rt::Bind(nullptr);
        pc::Bind(nullptr);
    }
};

// The loop alone, as LoadPcx runs it once its header checks have passed;
// the size test does not apply, so the large picture decodes too.
void DecodeLoop(benchmark::State& state, int width, int height) {
    Pc pc;
    const std::filesystem::path path = PictureFile(width, height);
    std::vector<std::uint8_t> dest(std::size_t(width) * height);
    const std::uint32_t line_len = std::uint32_t(width + 1) & ~1u;
    std::int64_t file_bytes = 0;
    for (auto _ : state) {
        bufread::Reset();
        rt::File& file = bufread::state.BufFile;
        rt::Assign(file, path.string());
        rt::FileMode() = 0;
        rt::Reset(file, 1);
        const std::int32_t size = rt::FileSize(file);
        file_bytes = size;
        rt::Seek(file, 128);
        bufread::OpenReadBuffer(size - 768);
        pcx::DecodeLines(dest.data(), std::uint32_t(width), line_len, std::uint32_t(height));
        rt::Close(file);
        bufread::CloseReadBuffer();
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    const double pixels = double(width) * height;
    state.SetBytesProcessed(std::int64_t(state.iterations() * pixels));
    state.counters["Mpixel/s"] =
        benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_bytes"] = double(file_bytes);
}

void BM_DecodeLoop_320x200(benchmark::State& state) {
    DecodeLoop(state, 320, 200);
}
void BM_DecodeLoop_4000x4000(benchmark::State& state) {
    DecodeLoop(state, 4000, 4000);
}

void BM_LoadPcx_320x200(benchmark::State& state) {
    Pc pc;
    const PString name(PictureFile(320, 200).string());
    std::vector<std::uint8_t> dest(64000);
    for (auto _ : state) {
        bufread::Reset();
        pcx::LoadPcx(dest, name);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * 64000));
}

BENCHMARK(BM_DecodeLoop_320x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLoop_4000x4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPcx_320x200)->Unit(benchmark::kMicrosecond);

bool TakeOption(const char* arg, const char* name, std::string& value) {
    std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    value = arg + n + 1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    std::string dir, write_dir;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && TakeOption(argv[i], "--pictures", dir))
            continue;
        if (i > 0 && TakeOption(argv[i], "--write-pictures", write_dir))
            continue;
        rest.push_back(argv[i]);
    }
    if (!write_dir.empty()) {
        g_pictures = write_dir;
        std::filesystem::create_directories(g_pictures);
        WritePicture(PictureFile(320, 200), 320, 200);
        WritePicture(PictureFile(4000, 4000), 4000, 4000);
        std::printf("%s\n%s\n", PictureFile(320, 200).c_str(), PictureFile(4000, 4000).c_str());
        return 0;
    }
    std::filesystem::path temp;
    if (dir.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vague-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return 1;
        temp = pattern;
        g_pictures = temp;
        WritePicture(PictureFile(320, 200), 320, 200);
        WritePicture(PictureFile(4000, 4000), 4000, 4000);
    } else {
        g_pictures = dir;
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!temp.empty())
        std::filesystem::remove_all(temp);
    return 0;
}
