// The graphics screen in pixels: bytes and encoding time of one frame for
// kitty (palette PNG, base64, chunks) and sixel, at 320x240 and 640x480,
// for the sample picture (the wave over it, as the program shows it) and a
// dithered photo (a smooth picture quantized with noise, so neighbouring
// pixels differ as they do after error diffusion). The counter
// bytes_per_frame is what the terminal has to take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/terminal/graphics.h"

namespace {

using vague::host::CapturedFrame;

// examples/sample.pcx: 8-bit run-length coded, its palette at the end.
bool LoadSample(CapturedFrame& frame) {
    std::FILE* f = std::fopen(VAGUE_SOURCE_DIR "/examples/sample.pcx", "rb");
    if (!f)
        return false;
    std::vector<std::uint8_t> data;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        data.push_back(std::uint8_t(c));
    std::fclose(f);
    if (data.size() < 128 + 769)
        return false;
    std::size_t at = 128, out = 0;
    std::size_t bytes_per_line = data[66] | data[67] << 8;
    std::vector<std::uint8_t> line;
    for (int y = 0; y < 200; ++y) {
        line.clear();
        while (line.size() < bytes_per_line && at < data.size() - 769) {
            std::uint8_t b = data[at++];
            int run = 1;
            if ((b & 0xC0) == 0xC0) {
                run = b & 0x3F;
                b = data[at++];
            }
            line.insert(line.end(), std::size_t(run), b);
        }
        for (int x = 0; x < 320; ++x)
            frame.pixels[out++] = x < int(line.size()) ? line[std::size_t(x)] : 0;
    }
    for (int i = 0; i < 768; ++i)
        frame.dac[std::size_t(i)] = data[data.size() - 768 + std::size_t(i)] >> 2;
    return true;
}

// The sample with every row shifted by a sine of 30 pixels, as the wave does.
CapturedFrame Wave(const CapturedFrame& picture, int phase) {
    CapturedFrame frame = picture;
    for (int y = 0; y < 200; ++y) {
        int shift = int(std::lround(30 * std::sin(2 * M_PI * 2 * ((y + phase) & 255) / 256)));
        for (int x = 0; x < 320; ++x) {
            int from = x - shift;
            frame.pixels[std::size_t(y * 320 + x)] =
                from >= 0 && from < 320 ? picture.pixels[std::size_t(y * 320 + from)] : 0;
        }
    }
    return frame;
}

CapturedFrame DitheredPhoto() {
    CapturedFrame frame;
    std::mt19937 random(7);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            double v = 128 + 60 * std::sin(x * 0.037) * std::cos(y * 0.051) + 0.25 * (x - y);
            int index = int(v) + int(random() % 17) - 8;
            frame.pixels[std::size_t(y * 320 + x)] = std::uint8_t(std::clamp(index, 0, 255));
        }
    }
    for (int i = 0; i < 256; ++i) {
        frame.dac[std::size_t(i * 3)] = std::uint8_t(i / 4);
        frame.dac[std::size_t(i * 3 + 1)] = std::uint8_t(32 + 31 * std::sin(i * 0.03));
        frame.dac[std::size_t(i * 3 + 2)] = std::uint8_t(63 - i / 4);
    }
    return frame;
}

CapturedFrame Picture(bool photo) {
    if (photo)
        return DitheredPhoto();
    CapturedFrame sample;
    if (!LoadSample(sample))
        return DitheredPhoto();
    return Wave(sample, 17);
}

void Sixel(benchmark::State& bench, bool photo, int scale) {
    CapturedFrame frame = Picture(photo);
    vague::host::term::SixelEncoder encoder;
    std::string out;
    for (auto _ : bench) {
        out.clear();
        encoder.Encode(frame, scale, out);
        benchmark::DoNotOptimize(out.data());
    }
    bench.counters["bytes_per_frame"] = double(out.size());
}

void Kitty(benchmark::State& bench, bool photo, int scale) {
    CapturedFrame frame = Picture(photo);
    vague::host::term::KittyEncoder encoder;
    std::string out;
    for (auto _ : bench) {
        out.clear();
        encoder.Encode(frame, scale, 1, false, out);
        benchmark::DoNotOptimize(out.data());
    }
    bench.counters["bytes_per_frame"] = double(out.size());
}

}  // namespace

BENCHMARK_CAPTURE(Sixel, sample_320x240, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sixel, sample_640x480, false, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sixel, photo_320x240, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sixel, photo_640x480, true, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Kitty, sample_320x240, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Kitty, sample_640x480, false, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Kitty, photo_320x240, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Kitty, photo_640x480, true, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
