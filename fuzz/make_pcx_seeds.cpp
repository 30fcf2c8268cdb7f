// Writes the seed corpus of the PCX fuzz target into the folder given: small
// pictures of our own making that reach every branch of the reader (odd and
// even widths, runs over line ends, values from C0h on, extra data before the
// palette, the header tests, short files).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pcx_builder.h"

using vague::testing::PcxBuilder;

namespace {
PcxBuilder Picture(int width, int height, int seed) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] =
                std::uint8_t(((x / 4) * seed + y * 3) ^ (x % 3 == 0 ? 0xC5 : 0));
    PcxBuilder b(width, height);
    b.EncodeImage(pixels, width, height).Palette(PcxBuilder::RampPalette());
    return b;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 64;
    }
    std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    int n = 0;
    auto put = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        PcxBuilder::Write(dir / name, bytes);
        ++n;
    };
    put("even-16x8.pcx", Picture(16, 8, 1).Bytes());
    put("odd-17x9.pcx", Picture(17, 9, 2).Bytes());
    put("wide-300x2.pcx", Picture(300, 2, 3).Bytes());
    put("one-1x1.pcx", Picture(1, 1, 1).Bytes());
    put("gap.pcx", Picture(8, 8, 5).Gap(40, 0x55).Bytes());
    put("nomarker.pcx", Picture(8, 4, 7).Palette(PcxBuilder::RampPalette(), false).Bytes());
    put("overshoot.pcx", PcxBuilder(4, 3)
                             .Data({0xFF, 0x01, 0xC6, 0x02, 0x03, 0xC0, 0x09, 0x04, 0x05, 0x06})
                             .Bytes());
    put("planes8.pcx", Picture(8, 8, 1).NPlanes(8).BitsPerPixel(1).Bytes());
    put("version3.pcx", Picture(8, 8, 1).Version(3).Bytes());
    put("planes3.pcx", Picture(8, 8, 1).NPlanes(3).Bytes());
    put("big-header.pcx", PcxBuilder(257, 257).Bytes());
    put("short-data.pcx", PcxBuilder(40, 40).Run(63, 7).Bytes());
    put("header-only.pcx", PcxBuilder(8, 8).Truncated(128));
    put("cut-header.pcx", PcxBuilder(8, 8).Truncated(100));
    std::printf("wrote %d seeds to %s\n", n, dir.string().c_str());
    return 0;
}
