// Snapshots: the JSON of the text screen and the palette PNG of mode 13h.
#include "host/headless/snapshot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/pixels/png_writer.h"
#include "platform/pc.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/test_pc.h"

namespace vague::host {
namespace {

using testing::FileNames;
using testing::ReadFile;

// A final newline adds no empty entry, so the line counts checked below are exact, but a missing
// final newline would go unnoticed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

TEST(Snapshot, TextModeGivesCursorCursorLinesGlyphsAndAttributes) {
    testing::TestPc pc;
    std::uint8_t* text = pc.machine.At(mem::kText);
    // Two control codes, the two characters JSON must escape, three glyphs outside ASCII and a
    // plain letter; code 00h is expected to come out as a space.
    const std::uint8_t chars[] = {0x00, 0x01, '"', '\\', 0x82, 0x7F, 0xDB, 'A'};
    for (std::size_t i = 0; i < sizeof chars; ++i) {
        text[2 * i] = chars[i];
        text[2 * i + 1] = std::uint8_t(0x1E + i);
    }
    // The last cell of the page, at offset 24 * 160 + 158 = 3998, shows that the dump reaches row
    // 24, column 79.
    text[24 * 160 + 79 * 2] = 'z';
    text[24 * 160 + 79 * 2 + 1] = 0xF0;
    pc.machine.Byte(mem::kBdaCursorColumn) = 5;
    pc.machine.Byte(mem::kBdaCursorRow) = 17;
    // A word write to the CRTC index port puts the low byte in the index and the high byte in the
    // data port: register 0Ah (cursor start) gets 6, then 0Bh (cursor end) gets 7.
    pc::OutWord(0x3D4, 0x060A);
    pc::OutWord(0x3D4, 0x070B);

    auto lines = Lines(SnapshotJson(pc.machine, "unused.png"));
    ASSERT_EQ(lines.size(), 1u + 1 + 25 + 2 + 25 + 1);
    EXPECT_EQ(lines[0], R"({"mode": 3, "cursor": [5, 17], "cursor_lines": [6, 7],)");
    EXPECT_EQ(lines[1], R"( "text": [)");
    std::string row0 = std::string("  \" ☺\\\"\\\\é⌂█A") + std::string(72, ' ') + "\",";
    EXPECT_EQ(lines[2], row0);
    EXPECT_EQ(lines[3], "  \"" + std::string(80, ' ') + "\",");
    // The last row of each array has no comma after it, as JSON requires.
    EXPECT_EQ(lines[26], "  \"" + std::string(79, ' ') + "z\"");
    EXPECT_EQ(lines[27], " ],");
    EXPECT_EQ(lines[28], R"( "attr": [)");
    std::string attr0 = "1E1F202122232425";
    // The test never writes these cells; they keep the 07h they had at the start.
    for (int i = 8; i < 80; ++i)
        attr0 += "07";
    EXPECT_EQ(lines[29], "  \"" + attr0 + "\",");
    std::string attr24;
    for (int i = 0; i < 79; ++i)
        attr24 += "07";
    EXPECT_EQ(lines[53], "  \"" + attr24 + "F0\"");
    EXPECT_EQ(lines[54], " ]}");
}

TEST(Snapshot, Mode13IsAPalettePngOfGraphicsMemoryWithTheDacExpanded) {
    testing::TestPc pc;
    testing::TempDir dir;
    Regs r;
    r.ax = 0x0013;
    // The mode comes first, because a BIOS mode set clears the screen and reloads the palette.
    pc::Int10(r);
    std::uint8_t* screen = pc.machine.At(mem::kGraphics);
    // Each row starts 193 higher than the one before (2240 + 1, modulo 256), so a shifted or
    // repeated row shows.
    for (int i = 0; i < 64000; ++i)
        screen[i] = std::uint8_t(i * 7 + i / 320);
    screen[64000] = 0xAA;  // past the frame: not part of the picture
    // Every 6-bit value once, and the ends of the scale.
    pc::Out(0x3C8, 0);
    // The DAC moves to the next entry after three writes, so one index write serves all 256
    // colours.
    for (int i = 0; i < 768; ++i)
        pc::Out(0x3C9, std::uint8_t(i % 64));

    std::string error;
    ASSERT_TRUE(WriteSnapshot(pc.machine, dir.path().string(), "007", error)) << error;
    EXPECT_EQ(ReadFile(dir / "007.json"), "{\"mode\": 19, \"image\": \"007.png\"}\n");

    testing::PngImage png;
    ASSERT_TRUE(testing::ReadPng((dir / "007.png").string(), png));
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 200);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_TRUE(png.pixels == std::vector<std::uint8_t>(screen, screen + 64000));
    ASSERT_EQ(png.palette.size(), 768u);
    for (int i = 0; i < 768; ++i) {
        int v = i % 64;
        // The top two bits refill the low ones: 32 becomes 128 | 2 = 130, and 63 becomes 252 | 3 =
        // 255.
        ASSERT_EQ(png.palette[i], (v << 2) | (v >> 4)) << "component " << i;
    }
    EXPECT_EQ(png.palette[63], 255);
    EXPECT_EQ(png.palette[64], 0);
}

TEST(PngWriter, RgbImagesKeepEveryByteAndFailuresSayWhy) {
    testing::TempDir dir;
    // Rows of 21 bytes are not a multiple of 4, so row padding would show as shifted pixels.
    std::vector<std::uint8_t> rgb(7 * 3 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = std::uint8_t(i * 13);
    std::string error;
    ASSERT_TRUE(WriteRgbPng((dir / "shot.png").string(), 7, 3, rgb.data(), error)) << error;
    testing::PngImage png;
    ASSERT_TRUE(testing::ReadPng((dir / "shot.png").string(), png));
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.pixels, rgb);

    EXPECT_FALSE(WriteRgbPng((dir / "missing" / "shot.png").string(), 7, 3, rgb.data(), error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace vague::host
