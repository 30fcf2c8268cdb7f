// The written PCX is the program's kind, byte for byte where it matters, and
// the program's own reader gives back every index and every DAC level.
#include "convert/pcx_writer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/program_pcx.h"
#include "support/temp_dir.h"

namespace vague::convert {
namespace {

using testing::TempDir;

TEST(PcxWriter, TheProgramReadsBackEveryIndexAndLevel) {
    // Every index value on every row, in runs of all lengths up to past 63
    // (so runs split and cross no line) and singles, C0h and up included.
    std::vector<std::uint8_t> pixels(kPictureBytes);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x)
            pixels[std::size_t(y) * kPictureWidth + x] =
                std::uint8_t(y % 3 == 0   ? (x + y)
                             : y % 3 == 1 ? (x / (1 + y % 70)) * 7
                                          : 0xC0 + y);
    DacPalette palette;
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = std::uint8_t((i * 5) % 64);
    std::string file = EncodePcx(pixels, palette);

    ASSERT_GT(file.size(), 128u + 769u);
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[2], 1);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(file[65], 1);
    EXPECT_EQ(std::uint8_t(file[66]) | std::uint8_t(file[67]) << 8, 320) << "BytesPerLine";
    EXPECT_EQ(file[file.size() - 769], 0x0C) << "the marker before the palette";

    TempDir dir;
    std::ofstream(dir / "p.pcx", std::ios::binary) << file;
    testing::ProgramPicture loaded = testing::LoadWithProgram(dir / "p.pcx");
    ASSERT_EQ(loaded.halt, -1) << loaded.report;
    EXPECT_EQ(loaded.indices, pixels);
    for (std::size_t i = 0; i < palette.size(); ++i)
        ASSERT_EQ(loaded.dac[i], palette[i]) << "entry " << i / 3;
}

TEST(PcxWriter, EightBitReadersSeeTheUsualExpansionOfEachLevel) {
    DacPalette palette;
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = std::uint8_t(i % 64);
    std::string file = EncodePcx(std::vector<std::uint8_t>(kPictureBytes, 0), palette);
    for (std::size_t i = 0; i < 64; ++i) {
        std::uint8_t byte = std::uint8_t(file[file.size() - 768 + i]);
        EXPECT_EQ(byte, std::uint8_t((i << 2) | (i >> 4))) << "level " << i;
    }
    EXPECT_EQ(std::uint8_t(file[file.size() - 768 + 63]), 255);
}

}  // namespace
}  // namespace vague::convert
