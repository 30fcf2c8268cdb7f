// The converter end to end, in process: every format it reads, made here
// from one small picture with Debian's tools (a format whose tool is missing
// is skipped and named), comes out as a PCX that the program's own reader
// loads, with the picture's colours where they belong; the fits place a
// picture of another shape; pixel art keeps its colours exactly; the
// palette is in the DAC's 6-bit levels; hostile and broken input is refused.
#include "convert/convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include <vips/vips.h>
#include <zlib.h>

#include "support/program_pcx.h"
#include "support/temp_dir.h"

namespace vague::convert {
namespace {

using testing::ProgramPicture;
using testing::TempDir;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<int, 3>;

// The shell's `command -v` exits with 0 when it finds the name. The name goes into the command
// without quotes, so it has to be a plain word like the ones the tests pass.
bool HaveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// istreambuf_iterator takes the raw bytes and skips no white space. A file that cannot be opened
// comes back as an empty vector.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary and is closed at the end of the statement, so a tool or a reader that
// is started next sees the whole file.
void WriteAll(const fs::path& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Calls `at` once for each pixel, from left to right and from the top row down. The order matters
// to a callback that draws random numbers. Components have to be 0 to 255, as higher bits are cut
// off.
void WritePpm(const fs::path& path, int width, int height, const std::function<Rgb(int, int)>& at) {
    std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes data(head.begin(), head.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c : at(x, y))
                data.push_back(std::uint8_t(c));
    WriteAll(path, data);
}

// Four quadrants of clearly different colours: a swapped channel, a
// mirrored or upside-down decode shows at once.
constexpr Rgb kQuadrants[4] = {{220, 30, 30}, {30, 200, 40}, {30, 40, 210}, {230, 220, 60}};

Rgb QuadrantColour(int x, int y, int width, int height) {
    // The lower half adds 2 and the right half adds 1. At 96 x 72 the point (60, 10) has index 1,
    // green, and (60, 40) has index 3, yellow. With an odd size the middle column and row belong
    // to the right and lower halves.
    return kQuadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
}

// The quadrants with a little noise: a photo of thousands of colours.
Rgb Noisy(int x, int y, int width, int height) {
    Rgb c = QuadrantColour(x, y, width, height);
    // The noise is computed from the position and keeps no state, so a pixel gets the same colour
    // in each run and in whatever order it is asked for.
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    // Each component takes the hash at another shift and moves by -6 to 6. Averaged over a block
    // this nearly cancels out, which lets the tests compare means with the plain quadrant colours.
    for (int i = 0; i < 3; ++i)
        c[i] = std::clamp(c[i] + int((h >> (i * 4)) % 13) - 6, 0, 255);
    return c;
}

// The converter gets the bytes without a file name, so it has to find the format from the content.
ConvertResult ConvertFile(const fs::path& path, ConvertSettings settings = {}) {
    Bytes data = ReadAll(path);
    return ConvertPicture(data, settings);
}

// Converts, writes the PCX and loads it with the program's reader.
ProgramPicture ConvertAndLoad(const fs::path& input, const fs::path& output,
                              ConvertSettings settings = {}) {
    ConvertResult result = ConvertFile(input, settings);
    // An assertion that returns cannot be used in a function with a result, so a failure is
    // recorded and the function goes on. Callers look at halt before they use the pixels.
    EXPECT_EQ(result.status, ConvertStatus::kOk) << result.error;
    std::ofstream(output, std::ios::binary) << result.pcx;
    ProgramPicture loaded = testing::LoadWithProgram(output);
    EXPECT_EQ(loaded.halt, -1) << loaded.report;
    return loaded;
}

// The mean colour of a block of the picture.
Rgb Mean(const ProgramPicture& p, int x0, int y0, int x1, int y1) {
    // x1 and y1 lie just outside the block, which must not be empty because of the division below.
    // A whole screen adds up to at most 64000 * 255, about 16 million, so an int is enough.
    Rgb sum{0, 0, 0};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += p.Rgb(x, y)[c];
    int n = (x1 - x0) * (y1 - y0);
    // The division drops the fraction, so a mean may be up to one too low, far within the
    // tolerances used.
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

void ExpectNear(const Rgb& got, const Rgb& want, int tolerance) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << "component " << c;
}

// Skips its tests in a build without the converter, and gives the others a fresh folder for each
// test.
class ConvertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ConverterAvailable())
            GTEST_SKIP() << "this build has no converter";
    }
    TempDir dir;
};

TEST_F(ConvertTest, EveryFormatComesOutAsThePictureTheProgramLoads) {
    // 96 x 72 is 4:3 like the screen, so the default fit crops nothing and the borders of the
    // quadrants fall at column 160 and row 100 of the result.
    const int w = 96, h = 72;
    // Two sources: a noisy one for the formats that hold full colour, and one of exactly four
    // colours for those with a palette or few bits for a pixel.
    WritePpm(dir / "photo.ppm", w, h, [&](int x, int y) { return Noisy(x, y, w, h); });
    WritePpm(dir / "flat.ppm", w, h, [&](int x, int y) { return QuadrantColour(x, y, w, h); });
    struct Case {
        const char* file;
        // An empty text means that no tool is needed, as for the PPM that the test writes itself.
        const char* tool;
        std::string command;  // run in the folder
    };
    // The commands run inside the temporary folder, so plain file names are enough. Several send
    // the tool's messages to /dev/null; their exit status is still checked.
    const Case cases[] = {
        {"photo.ppm", "", ""},
        {"photo.png", "pnmtopng", "pnmtopng photo.ppm > photo.png"},
        {"photo16.png", "convert", "convert photo.ppm -depth 16 photo16.png"},
        {"alpha.png", "convert",
         "convert photo.ppm -alpha set -channel A -evaluate set 100% alpha.png"},
        {"palette.png", "pnmtopng", "pnmtopng flat.ppm > palette.png"},
        {"photo.jpg", "pnmtojpeg", "pnmtojpeg --quality=95 photo.ppm > photo.jpg"},
        {"flat.gif", "ppmtogif", "ppmtogif flat.ppm > flat.gif 2>/dev/null"},
        {"photo.bmp", "ppmtobmp", "ppmtobmp photo.ppm > photo.bmp 2>/dev/null"},
        {"flat8.bmp", "ppmtobmp", "ppmtobmp -bpp=8 flat.ppm > flat8.bmp 2>/dev/null"},
        {"photo.tif", "pnmtotiff", "pnmtotiff photo.ppm > photo.tif 2>/dev/null"},
        {"photo.webp", "cwebp",
         "pnmtopng photo.ppm > w.png && cwebp -quiet -q 95 w.png -o photo.webp"},
        {"photo24.pcx", "ppmtopcx", "ppmtopcx -24bit photo.ppm > photo24.pcx 2>/dev/null"},
        {"flat8.pcx", "ppmtopcx", "ppmtopcx -8bit flat.ppm > flat8.pcx 2>/dev/null"},
        {"flat4planes.pcx", "ppmtopcx",
         "ppmtopcx -planes=4 flat.ppm > flat4planes.pcx 2>/dev/null"},
        {"flat2bit.pcx", "ppmtopcx", "ppmtopcx -packed flat.ppm > flat2bit.pcx 2>/dev/null"},
    };
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The first half of the condition keeps the empty name from being looked up.
        if (*c.tool && !HaveTool(c.tool)) {
            skipped.push_back(c.file);
            continue;
        }
        if (!c.command.empty()) {
            // The && keeps the tool from running in another folder should cd fail. The path stands
            // in single quotes, so it may not contain one.
            ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && " + c.command).c_str()), 0);
        }
        ProgramPicture p = ConvertAndLoad(dir / c.file, dir / "out.pcx");
        // ConvertAndLoad has already reported this failure; going on would compare pixels that
        // were not loaded.
        if (p.halt != -1)
            continue;
        // The centre of each quadrant, away from the resampled edges.
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE("quadrant " + std::to_string(q));
            // q runs in the order of kQuadrants. For q = 3 the block is columns 200 to 279 and
            // rows 125 to 174; the blocks stay 40 columns and 25 rows away from the borders of
            // their quadrant.
            int x = q % 2 == 0 ? 40 : 200, y = q < 2 ? 25 : 125;
            // The 12 leaves room for the noise, for the loss of JPEG and WebP and for the rounding
            // to 6-bit levels. A swapped channel or a mirrored picture is off by far more.
            ExpectNear(Mean(p, x, y, x + 80, y + 50), kQuadrants[q], 12);
        }
    }
    // Missing tools do not fail the test, but the formats left untested are named in its output.
    if (!skipped.empty()) {
        std::string names;
        for (const std::string& s : skipped)
            names += " " + s;
        std::printf("skipped, their tools are missing:%s\n", names.c_str());
    }
}

TEST_F(ConvertTest, StandardFitsPlaceAWidePictureOnTheFourToThreeScreen) {
    // 400 x 150 (8:3): red, green and blue bands of 100, 200 and 100 columns.
    auto band = [](int x, int) -> Rgb {
        return x < 100 ? Rgb{255, 0, 0} : x < 300 ? Rgb{0, 255, 0} : Rgb{0, 0, 255};
    };
    // This file has three colours in all; the noisy one below has the same bands, so the two must
    // satisfy the same samples.
    WritePpm(dir / "wide.ppm", 400, 150, band);
    // Noise on the same bands makes it a photo, resampled and quantised.
    WritePpm(dir / "wide-photo.ppm", 400, 150, [&](int x, int y) {
        Rgb c = band(x, y);
        // n is -4 to 4 and the same for the three components, so a pixel gets lighter or darker by
        // at most 12. After clamping, a 255 can only fall, to 243, and a 0 can only rise, to 12.
        int n = int((std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u) % 9) - 4;
        for (int& v : c)
            v = std::clamp(v + n * 3, 0, 255);
        return c;
    });
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    struct Sample {
        int x, y;
        Rgb colour;
    };
    struct Case {
        FitMode fit;
        std::vector<Sample> samples;
        bool bars;  // rows 0-49 and 150-199 are the darkest colour, 50-149 not
    };
    // Cover keeps half the width, columns 100 to 299, which are the green band. Contain shrinks
    // 400 columns to 320, so the bands meet at 80 and 240; at 8:3 on a 4:3 screen the picture is
    // half the screen's height, rows 50 to 149. Stretch has the same columns over all 200 rows.
    const Case cases[] = {
        // The 4:3 middle is the green band alone.
        {FitMode::kCover, {{2, 2, green}, {317, 197, green}, {160, 100, green}}, false},
        // All of it, 100 rows high: a quarter red, half green, a quarter blue.
        {FitMode::kContain,
         {{10, 100, red}, {70, 60, red}, {160, 100, green}, {310, 140, blue}},
         true},
        {FitMode::kStretch,
         {{10, 5, red}, {70, 195, red}, {160, 100, green}, {250, 5, blue}},
         false},
    };
    for (const char* file : {"wide.ppm", "wide-photo.ppm"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + " fit " + std::to_string(int(c.fit)));
            ConvertSettings settings;
            settings.fit = c.fit;
            ProgramPicture p = ConvertAndLoad(dir / file, dir / "out.pcx", settings);
            if (p.halt != -1)
                continue;
            for (const Sample& s : c.samples) {
                SCOPED_TRACE("at " + std::to_string(s.x) + "," + std::to_string(s.y));
                // Single pixels are compared here and not means, so the tolerance is wider than
                // for the quadrants: noise and dithering both act on one pixel.
                ExpectNear(p.Rgb(s.x, s.y), s.colour, 30);
            }
            // Palette entries, by the program's measure of darkness.
            auto sum = [&](std::uint8_t i) {
                // The DAC holds three levels of 0 to 63 for a colour, so a sum is at most 189.
                return p.dac[3 * i] + p.dac[3 * i + 1] + p.dac[3 * i + 2];
            };
            // 255 is above the largest possible sum, so the first entry already replaces it.
            int darkest = 255;
            for (int i = 0; i < 256; ++i)
                darkest = std::min(darkest, sum(std::uint8_t(i)));
            if (c.bars) {
                // The first and last row of each bar, where a bar one row too short would show.
                // The pixels are compared by the darkness of their entry, so several equally dark
                // entries would do.
                for (int y : {0, 49, 150, 199}) {
                    SCOPED_TRACE("row " + std::to_string(y));
                    // An assertion, so that a misplaced bar is reported once and not for 320
                    // pixels.
                    for (int x = 0; x < 320; ++x)
                        ASSERT_EQ(sum(p.indices[std::size_t(y) * 320 + x]), darkest);
                }
                // The first and last row of the picture itself, at a column in the green band.
                // Together with rows 49 and 150 they fix both edges to the row.
                for (int y : {50, 149})
                    EXPECT_NEAR(p.Rgb(160, y)[1], 255, 30) << "row " << y << " is the picture's";
            }
        }
    }
}

TEST_F(ConvertTest, PixelArtKeepsItsIndicesAndColoursExactly) {
    // 200 colours, each component a DAC level written as 8 bits, in blocks:
    // at 320 x 200 every pixel maps to itself, at 160 x 100 to 2 x 2.
    auto level = [](int i, int c) { return (i * (7 + c * 5) + c * 11) % 64; };
    auto colour = [&](int x, int y, int cell) -> Rgb {
        // Neighbouring blocks get different numbers from 0 to 199. With blocks of 3 the pixel (6,
        // 3) lies in block (2, 1), whose number is 2 * 7 + 13 = 27.
        int i = ((x / cell) * 7 + (y / cell) * 13) % 200;
        Rgb rgb;
        for (int c = 0; c < 3; ++c) {
            int l = level(i, c);
            // Repeats the top two bits at the bottom, so that 0 gives 0 and 63 gives 255. Number
            // 27 has the red level 27 * 7 % 64 = 61, written as 244 + 3 = 247; shifting that right
            // by 2 gives 61 again.
            rgb[c] = (l << 2) | (l >> 4);
        }
        return rgb;
    };
    struct Case {
        const char* file;
        // `cell` is the side of a block in source pixels, `scale` the side of the square of screen
        // pixels that one source pixel becomes.
        int width, height, cell, scale;
        DitherMode dither;
    };
    // Dithering is left on in two of the cases: a picture that fits the palette must come out
    // exact all the same.
    const Case cases[] = {
        {"art.ppm", 320, 200, 3, 1, DitherMode::kDiffusion},
        {"art-none.ppm", 320, 200, 1, 1, DitherMode::kNone},
        {"small.ppm", 160, 100, 1, 2, DitherMode::kDiffusion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WritePpm(dir / c.file, c.width, c.height,
                 [&](int x, int y) { return colour(x, y, c.cell); });
        ConvertSettings settings;
        settings.dither = c.dither;
        ProgramPicture p = ConvertAndLoad(dir / c.file, dir / "out.pcx", settings);
        if (p.halt != -1)
            continue;
        // Counts wrong components, of 192000, so that a bad conversion gives one failure with a
        // number and not thousands.
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                // The division leads back to the source pixel: at scale 2 the screen pixel (5, 3)
                // comes from (2, 1).
                Rgb want = colour(x / c.scale, y / c.scale, c.cell);
                std::uint8_t i = p.indices[std::size_t(y) * 320 + x];
                // Colours are compared through the palette, so the converter is free to number its
                // entries as it likes. The shift binds tighter than the comparison.
                for (int k = 0; k < 3; ++k)
                    wrong += p.dac[3 * i + k] != want[k] >> 2;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ConvertTest, APhotosPaletteIsInTheDacsLevels) {
    // The seed is fixed and the C++ standard defines the sequence of mt19937, so the picture is
    // the same in each run.
    std::mt19937 random(7);
    WritePpm(dir / "noise.ppm", 200, 150, [&](int x, int y) -> Rgb {
        // Red is random, while green and blue climb from 0 to 255 across the width and down the
        // height. That gives far more colours than a palette of 256 can hold.
        return {int(random() % 256), (x * 255) / 199, (y * 255) / 149};
    });
    for (DitherMode dither : {DitherMode::kDiffusion, DitherMode::kNone}) {
        SCOPED_TRACE(dither == DitherMode::kNone ? "no dithering" : "dithering");
        ConvertSettings settings;
        settings.dither = dither;
        ConvertResult result = ConvertFile(dir / "noise.ppm", settings);
        ASSERT_EQ(result.status, ConvertStatus::kOk) << result.error;
        // The last 768 bytes are the palette, 256 entries of three bytes. The status was asserted
        // first because a shorter result would make the subtraction wrap and substr throw. The
        // views point into result.pcx, which outlives them.
        std::string_view palette = std::string_view(result.pcx).substr(result.pcx.size() - 768);
        // string_view compares by content, so equal entries at different places count once.
        std::set<std::string_view> distinct;
        for (std::size_t i = 0; i < 768; i += 3)
            distinct.insert(palette.substr(i, 3));
        EXPECT_GT(distinct.size(), 200u) << "a photo of many colours uses most entries";
        for (std::size_t i = 0; i < 768; ++i) {
            auto byte = std::uint8_t(palette[i]);
            // Takes the level from a byte and checks that writing it out again gives the same
            // byte: 247 is level 61 and passes, while 245 has the same level and would fail.
            std::uint8_t level = byte >> 2;
            ASSERT_EQ(byte, std::uint8_t((level << 2) | (level >> 4))) << "byte " << i;
        }
    }
}

// Little-endian fields of a BMP, and a BMP of four palette colours with
// the given pixel data (rows as the compression lays them out).
void Put(Bytes& b, std::uint32_t v, int bytes) {
    // The low byte goes first: 54 in four bytes becomes 36 00 00 00. At most 4 bytes may be asked
    // for, as a longer shift of a 32-bit value is undefined.
    for (int i = 0; i < bytes; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// Joins the two BMP headers, a palette where there is one, and the data as given. Padding of the
// rows and the compression itself are up to the caller.
Bytes Bmp(int width, int height, int bits, std::uint32_t compression, const Bytes& data) {
    const bool palette = bits <= 8;
    // The pixels start after the file header of 14 bytes, the info header of 40 and four palette
    // entries of four bytes: at byte 70, or at 54 without a palette.
    const std::uint32_t offset = 14 + 40 + (palette ? 4 * 4 : 0);
    Bytes b = {'B', 'M'};
    Put(b, offset + std::uint32_t(data.size()), 4);
    Put(b, 0, 4);
    Put(b, offset, 4);
    Put(b, 40, 4);
    Put(b, std::uint32_t(width), 4);
    // A negative height is how a BMP says that its top row comes first. The cast keeps the two's
    // complement bits, so -72 is stored as FFFFFFB8.
    Put(b, std::uint32_t(height), 4);
    Put(b, 1, 2);
    Put(b, std::uint32_t(bits), 2);
    Put(b, compression, 4);
    Put(b, std::uint32_t(data.size()), 4);
    Put(b, 2835, 4);
    Put(b, 2835, 4);
    // Says that the palette has four entries; a count of 0 would mean the full number for the
    // depth, 256 at 8 bits.
    Put(b, palette ? 4 : 0, 4);
    Put(b, 0, 4);
    // BMP palettes are stored as blue, green, red and a zero byte, in the order of kQuadrants, so
    // a pixel's value is the number of its quadrant.
    if (palette)
        for (const Rgb& c : kQuadrants)
            b.insert(b.end(), {std::uint8_t(c[2]), std::uint8_t(c[1]), std::uint8_t(c[0]), 0});
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Numbers the quadrants as QuadrantColour does. The runs are built from these indices, and the two
// have to agree for a BMP to match the PPM it is compared with.
int QuadrantIndex(int x, int y, int width, int height) {
    return (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
}

// The quadrants as RLE8 or RLE4 runs, bottom row first. The top half's
// rows skip their first 10 pixels with a delta (left as colour 0, the
// top-left quadrant's), and the bottom rows start with a literal run.
Bytes QuadrantRuns(int width, int height, bool rle4, bool end = true) {
    Bytes d;
    auto run = [&](int count, int index) {
        while (count > 0) {
            // A run's count is one byte. For RLE4 the limit is 254, the largest even count, so a
            // long run is split between whole bytes of two pixels.
            int n = std::min(count, rle4 ? 254 : 255);
            d.push_back(std::uint8_t(n));
            // RLE4 repeats a byte's two nibbles in turn, so both must hold the index: 2 * 17 is
            // 0x22.
            d.push_back(std::uint8_t(rle4 ? index * 17 : index));
            count -= n;
        }
    };
    for (int row = 0; row < height; ++row) {
        // `row` counts as the file stores the rows, from the bottom; `y` counts from the top. Row
        // 0 of 72 is therefore y = 71.
        int y = height - 1 - row;
        int x = 0;
        if (y < height / 2) {
            // A delta of 10 to the right and 0 up. This works in the top half only because its
            // left quadrant has index 0, the colour that skipped pixels are expected to have.
            d.insert(d.end(), {0, 2, 10, 0});
            x = 10;
        } else {
            // A literal run of 6 pixels: 6 bytes (RLE8) or 3 (RLE4), padded to a word.
            d.insert(d.end(), {0, 6});
            // The index is 2, for the lower left quadrant. Six bytes of RLE8 already end on a
            // word, while the three of RLE4 need the zero byte after them.
            int index = QuadrantIndex(0, y, width, height);
            if (rle4)
                d.insert(d.end(), {std::uint8_t(index * 17), std::uint8_t(index * 17),
                                   std::uint8_t(index * 17), 0});
            else
                d.insert(d.end(), 6, std::uint8_t(index));
            x = 6;
        }
        // The rest of the left half: at width 96 that is 48 - 10 = 38 pixels after the delta, or
        // 42 after the literal run. The half must be at least 10 pixels wide, or the row would
        // come out too long.
        run(width / 2 - x, QuadrantIndex(0, y, width, height));
        run(width - width / 2, QuadrantIndex(width - 1, y, width, height));
        // The end-of-line code, written after the last row too.
        d.insert(d.end(), {0, 0});
    }
    // The end-of-bitmap code. Without it the data stops after the last row, which a reader has to
    // accept as well.
    if (end)
        d.insert(d.end(), {0, 1});
    return d;
}

// Turns a header or a plain-text picture into bytes, with no zero byte added at the end.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Netpbm pictures of the quadrants: the raw ones that libvips reads, and
// the same pixels in the layouts that need the converter's own checks.
Bytes Pnm(const std::string& head, int width, int height,
          const std::function<void(Bytes&, Rgb)>& put) {
    // The caller's `put` appends one pixel in its own layout, row by row from the top, so a new
    // layout needs only a header and a small function.
    Bytes b = Text(head);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            put(b, QuadrantColour(x, y, width, height));
    return b;
}

// A picture of photo size whose every quarter differs (gradients, a bright
// corner block, fine stripes), so that any wrong turn or mirror shows.
Bytes PhotoPixels(int width, int height) {
    // The cast makes the product a size_t before it can outgrow an int.
    Bytes rgb(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At 2400 x 1800 the bright corner covers 480 x 450 pixels. Red climbs to the right
            // and green downwards, each to at most 254, and blue alternates every 64 columns by
            // 90, with at most 59 added by the row.
            std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
            bool corner = x < width / 5 && y < height / 4;
            p[0] = corner ? 250 : std::uint8_t(x * 255 / width);
            p[1] = corner ? 240 : std::uint8_t(y * 255 / height);
            p[2] = std::uint8_t(((x / 64) % 2) * 90 + y * 60 / height);
        }
    return rgb;
}

// Saves 8-bit RGB pixels through libvips with an EXIF orientation (0: none).
Bytes Save(const Bytes& rgb, int width, int height, int orientation, const char* saver) {
    // libvips does not copy this memory, so `rgb` must stay alive and unchanged until the image is
    // released.
    VipsImage* image =
        vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    EXPECT_NE(image, nullptr);
    VipsImage* copy = nullptr;
    // The metadata is set on a copy, as an image that may be shared should not be changed. The
    // copy also names the colour space, which bare memory does not have.
    EXPECT_EQ(vips_copy(image, &copy, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), 0);
    if (orientation) {
        // The EXIF block of one field, Orientation: libvips writes the
        // orientation into the EXIF it has, and a PNG saver needs one.
        const std::uint8_t exif[] = {'E', 'x',  'i', 'f', 0,
                                     0,   'I',  'I', 42,  0,
                                     8,   0,    0,   0,   1,
                                     0,   0x12, 1,   3,   0,
                                     1,   0,    0,   0,   std::uint8_t(orientation),
                                     0,   0,    0,   0,   0,
                                     0,   0};
        // The blob is copied, so the local array may go out of scope before the picture is saved.
        vips_image_set_blob_copy(copy, VIPS_META_EXIF_NAME, exif, sizeof exif);
        vips_image_set_int(copy, VIPS_META_ORIENTATION, orientation);
    }
    void* buffer = nullptr;
    std::size_t size = 0;
    // The JPEG is lossy at quality 92, while the PNG keeps each pixel and uses light compression
    // to save time. For both, libvips allocates the buffer and hands it over to the caller.
    int rc = std::string(saver) == "jpeg"
                 ? vips_jpegsave_buffer(copy, &buffer, &size, "Q", 92, nullptr)
                 : vips_pngsave_buffer(copy, &buffer, &size, "compression", 1, nullptr);
    EXPECT_EQ(rc, 0) << vips_error_buffer();
    Bytes out(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
    // Freed with GLib's function because libvips allocated it through GLib; the bytes are in `out`
    // by now.
    g_free(buffer);
    g_object_unref(copy);
    g_object_unref(image);
    // The fixture holds the orientation it is meant to.
    if (VipsImage* back = vips_image_new_from_buffer(out.data(), out.size(), "", nullptr)) {
        // An image without the field counts as upright, which is 1, so the 0 passed for "none" is
        // compared as 1.
        EXPECT_EQ(vips_image_get_orientation(back), orientation ? orientation : 1) << saver;
        g_object_unref(back);
    }
    return out;
}

// The stored pixels of a picture turned upright by libvips's own rotation,
// with random access, as a lossless PNG without orientation.
Bytes UprightPng(const Bytes& file, int orientation) {
    VipsImage* image = vips_image_new_from_buffer(file.data(), file.size(), "", nullptr);
    EXPECT_NE(image, nullptr) << vips_error_buffer();
    VipsImage* copy = nullptr;
    VipsImage* upright = nullptr;
    // Rotation reads columns as rows, and a picture held in memory can be read in whatever order
    // that needs.
    VipsImage* memory = vips_image_copy_memory(image);
    EXPECT_EQ(vips_copy(memory, &copy, nullptr), 0);
    // Sets the orientation from the argument, so the turn does not depend on what the loader found
    // in the file.
    vips_image_set_int(copy, VIPS_META_ORIENTATION, orientation);
    EXPECT_EQ(vips_autorot(copy, &upright, nullptr), 0);
    // With both fields gone there is nothing left that could make the converter turn the PNG a
    // second time.
    vips_image_remove(upright, VIPS_META_ORIENTATION);
    vips_image_remove(upright, VIPS_META_EXIF_NAME);
    void* buffer = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(vips_pngsave_buffer(upright, &buffer, &size, "compression", 1, nullptr), 0);
    Bytes out(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    // Each step made an image of its own, and each holds a reference that has to be given back.
    for (VipsImage* p : {image, memory, copy, upright})
        g_object_unref(p);
    return out;
}

// A small PNG that declares a large picture: the signature, IHDR, one IDAT
// of a few compressed rows of zeros, IEND.
void PngChunk(Bytes& png, const char* type, const Bytes& data) {
    // PNG numbers are big-endian, and the length counts the data alone, without the type or the
    // checksum.
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(std::uint8_t(data.size() >> shift));
    // The type and the data are put together first because the checksum covers both, though not
    // the length.
    Bytes chunk(type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    std::uint32_t crc = std::uint32_t(::crc32(0, chunk.data(), uInt(chunk.size())));
    png.insert(png.end(), chunk.begin(), chunk.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(std::uint8_t(crc >> shift));
}

Bytes PngDeclaring(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.push_back(std::uint8_t(v >> shift));
    // 8 bits for each sample, colour type 2 (RGB), then the standard compression and filter
    // methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    // Four rows, each with one filter byte before its pixels. At a width of 20000 that is 240004
    // bytes, where the declared picture would take 1.2 GB; at 64 x 64 it leaves 60 rows missing.
    Bytes rows(std::size_t(width) * 3 * 4 + 4, 0);
    // compressBound gives the room needed in the worst case. packed_size goes in as that capacity
    // and comes out as the length used, to which the vector is cut below.
    Bytes packed(compressBound(uLong(rows.size())));
    uLongf packed_size = uLongf(packed.size());
    compress2(packed.data(), &packed_size, rows.data(), uLong(rows.size()), 9);
    packed.resize(packed_size);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", {});
    return png;
}

// Converts data that is foreign, too large or incomplete, and wants the right status, a reason in
// words, no picture and a silent standard error.
TEST_F(ConvertTest, BrokenAndHostileInputIsRefusedWithAReason) {
    const int w = 96, h = 72;
    WritePpm(dir / "photo.ppm", w, h, [&](int x, int y) { return Noisy(x, y, w, h); });
    Bytes ppm = ReadAll(dir / "photo.ppm");
    // Works on its own copy, so one whole file can serve for several cases.
    auto cut = [](Bytes b, std::size_t keep) {
        b.resize(keep);
        return b;
    };
    // A bare header whose last column and row are 65534 and 65535. The size is one more, 65535 x
    // 65536, so it has to be computed in more than 16 bits: the height would wrap to 0.
    Bytes pcx_bomb(128, 0);
    pcx_bomb[0] = 10, pcx_bomb[1] = 5, pcx_bomb[2] = 1, pcx_bomb[3] = 8, pcx_bomb[65] = 3;
    pcx_bomb[8] = 0xFE, pcx_bomb[9] = pcx_bomb[10] = pcx_bomb[11] = 0xFF;
    pcx_bomb[66] = pcx_bomb[67] = 0xFF;
    Bytes pcx_short = pcx_bomb;
    // The same header for 100 x 100 pixels in three planes of 100 bytes a line, 30000 bytes in
    // all. The 500 bytes added stand for themselves, as they are below 0xC0, and fill less than
    // two rows.
    pcx_short[8] = 99, pcx_short[9] = 0, pcx_short[10] = 99, pcx_short[11] = 0;
    pcx_short[66] = 100, pcx_short[67] = 0;
    pcx_short.insert(pcx_short.end(), 500, 0x11);
    struct Case {
        const char* what;
        Bytes data;
        ConvertStatus status;
        // A part of the reason. An empty text is found in whatever message there is, which leaves
        // the wording open.
        const char* says;
    };
    // Too many pixels is kTooLarge, damage is kBadPicture, and both an unknown format and a known
    // one that is not converted are kUnknownFormat. The RLE8 case keeps the headers, the palette
    // and 300 bytes of runs; a row from the bottom takes 14 bytes, so it stops after 21 of 72
    // rows.
    std::vector<Case> cases = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, ConvertStatus::kUnknownFormat,
         "not a picture"},
        {"an AVIF", Bytes{0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0},
         ConvertStatus::kUnknownFormat, "AVIF pictures cannot be converted"},
        {"a PNG of 20000 x 20000 pixels", PngDeclaring(20000, 20000), ConvertStatus::kTooLarge,
         "20000 x 20000 pixels"},
        {"a PNG whose rows stop early", PngDeclaring(64, 64), ConvertStatus::kBadPicture,
         "cut short"},
        {"a PPM cut short", cut(ppm, ppm.size() / 2), ConvertStatus::kBadPicture, "cut short"},
        {"a PCX of 65535 x 65536", pcx_bomb, ConvertStatus::kTooLarge, "65535 x 65536"},
        {"a PCX whose lines stop early", pcx_short, ConvertStatus::kBadPicture, "cut short"},
        {"a bare BMP signature", Bytes{'B', 'M', 0, 0}, ConvertStatus::kBadPicture, "BMP"},
        {"a PPM of 0 x 0", Bytes{'P', '6', '\n', '0', ' ', '0', '\n', '2', '5', '5', '\n'},
         ConvertStatus::kBadPicture, "PNM"},
        // Plain netpbm that ends early: refused before a sample is decoded,
        // however many pixels the header names.
        {"a plain PBM of 10000 x 10000 in 25 bytes", Text("P1 10000 10000\n0 1 0 1 0 1"),
         ConvertStatus::kBadPicture, "cut short"},
        {"a plain PBM with 8 of its 9 bits", Text("P1 3 3\n1 0 1\n0 1 0\n1 0"),
         ConvertStatus::kBadPicture, "cut short"},
        {"a plain PGM with blanks for its last samples",
         Text("P2 2 2 255\n1 2 3" + std::string(40, ' ')), ConvertStatus::kBadPicture, "cut short"},
        {"a plain PPM with a word among its samples", Text("P3 1 2 255\n1 2 3 4 five 6\n"),
         ConvertStatus::kBadPicture, "not a number"},
        {"a plain PGM with a sample above its maxval", Text("P2 2 1 15\n3 16\n"),
         ConvertStatus::kBadPicture, "maxval"},
        {"a PAM cut short",
         Text("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nENDHDR\n" + std::string(40, 'x')),
         ConvertStatus::kBadPicture, "cut short"},
        {"a PAM of depth 5", Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\nabcde"),
         ConvertStatus::kBadPicture, "depth 5, which is not read"},
        {"a PAM without ENDHDR", Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n"),
         ConvertStatus::kBadPicture, "ENDHDR"},
        {"an RLE8 BMP whose runs stop early",
         cut(Bmp(w, h, 8, 1, QuadrantRuns(w, h, false)), 14 + 40 + 16 + 300),
         ConvertStatus::kBadPicture, "cut short"},
        // Photos large enough to stream from the decoder through the
        // resampler, cut short.
        {"a photo-sized PNG cut short",
         [&] {
             // 2400 x 1800 pixels in an ordinary, complete PNG, from which the last third is then
             // cut.
             Bytes png = Save(PhotoPixels(2400, 1800), 2400, 1800, 0, "png");
             return cut(png, png.size() * 2 / 3);
         }(),
         ConvertStatus::kBadPicture, "cut short"},
        {"a photo-sized JPEG cut short",
         [&] {
             Bytes jpeg = Save(PhotoPixels(2400, 1800), 2400, 1800, 0, "jpeg");
             return cut(jpeg, jpeg.size() * 2 / 3);
         }(),
         ConvertStatus::kBadPicture, "cut short"},
        {"a photo-sized JPEG cut short and closed by its end marker",
         [&] {
             Bytes jpeg = Save(PhotoPixels(2400, 1800), 2400, 1800, 0, "jpeg");
             jpeg.resize(jpeg.size() * 2 / 3);
             // FF D9 is JPEG's end marker. With it the file closes as a whole one does, so the
             // missing rows have to be noticed from the picture data and not from the way the file
             // ends.
             jpeg.insert(jpeg.end(), {0xFF, 0xD9});
             return jpeg;
         }(),
         ConvertStatus::kBadPicture, "cut short"},
        {"a JPEG cut short and closed by its end marker",
         [&] {
             // The small counterpart of the case above, at 320 x 240 and with half of the file
             // gone.
             Bytes jpeg = Save(PhotoPixels(320, 240), 320, 240, 0, "jpeg");
             jpeg.resize(jpeg.size() / 2);
             jpeg.insert(jpeg.end(), {0xFF, 0xD9});
             return jpeg;
         }(),
         ConvertStatus::kBadPicture, "cut short"},
    };
    for (const char* tool : {"pnmtopng", "pnmtojpeg", "pnmtotiff", "ppmtobmp"}) {
        // A format whose tool is not installed is left out; the cases above need no tools.
        if (!HaveTool(tool))
            continue;
        ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && " + tool +
                               " photo.ppm > cut 2>/dev/null")
                                  .c_str()),
                  0);
        Bytes whole = ReadAll(dir / "cut");
        // The tool's name serves as the label. Four formats give different reasons, so only the
        // status is fixed here.
        cases.push_back({tool, cut(whole, whole.size() * 2 / 3), ConvertStatus::kBadPicture, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        // The capture spans just this call and is ended by the next check, before another one
        // starts.
        ConvertResult result = ConvertPicture(c.data, {});
        // The libraries' own warnings are not for the user's terminal.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result.status, c.status) << result.error;
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
        // A failed conversion hands back no part of a picture that a caller might write out.
        EXPECT_TRUE(result.pcx.empty());
    }
}

// Compares results and not decoded pixels: an unusual layout has to give the same PCX, byte for
// byte, as a plain file with the same picture.
TEST_F(ConvertTest, ValidLayoutsOtherDecodersRefuseReadAsTheSamePicture) {
    const int w = 96, h = 72;
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    // One rounded-down mean for grey, shared by the raw, plain and PAM versions, so they hold
    // equal samples: red gives (220 + 30 + 30) / 3 = 93.
    auto grey = [](Rgb c) { return std::uint8_t((c[0] + c[1] + c[2]) / 3); };
    auto bit = [](Rgb c) { return c[1] > 150; };  // green and yellow quadrants black
    Bytes ppm = Pnm("P6\n" + size + "\n255\n", w, h, [](Bytes& b, Rgb c) {
        for (int v : c)
            b.push_back(std::uint8_t(v));
    });
    Bytes pgm =
        Pnm("P5\n" + size + "\n255\n", w, h, [&](Bytes& b, Rgb c) { b.push_back(grey(c)); });
    Bytes pbm = Text("P4\n" + size + "\n");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 8) {
            // The leftmost pixel goes into the highest bit. A width of 96 is 12 whole bytes, so no
            // row needs padding and x + i stays inside the row.
            std::uint8_t byte = 0;
            for (int i = 0; i < 8; ++i)
                byte |= std::uint8_t(bit(QuadrantColour(x + i, y, w, h)) << (7 - i));
            pbm.push_back(byte);
        }

    // Samples in the order blue, green, red, from the top row down. A row is 288 bytes, a multiple
    // of the four that BMP rows are padded to, so nothing is added.
    Bytes top_down_rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 2; c >= 0; --c)
                top_down_rows.push_back(std::uint8_t(QuadrantColour(x, y, w, h)[c]));
    Bytes top_down = Bmp(w, -h, 24, 0, top_down_rows);
    // Bytes between two segments (here before the quantisation tables) are
    // a warning of libjpeg's that many cameras' files give; the pixels are
    // all there.
    const Bytes jpeg = Save(PhotoPixels(320, 240), 320, 240, 0, "jpeg");
    Bytes jpeg_junk = jpeg;
    // The search starts after the two bytes of the start marker and puts three stray bytes before
    // the first FF DB. The loop ends there, so one place in the file is disturbed.
    for (std::size_t i = 2; i + 1 < jpeg_junk.size(); ++i) {
        if (jpeg_junk[i] == 0xFF && jpeg_junk[i + 1] == 0xDB) {
            jpeg_junk.insert(jpeg_junk.begin() + std::ptrdiff_t(i), {0x00, 0x17, 0x00});
            break;
        }
    }
    struct Case {
        const char* what;
        Bytes data;
        // A reference to one of the pictures above, which live to the end of the test.
        const Bytes& same_as;
    };
    // The RLE pictures are held against the PPM although they have a palette, since the quadrants'
    // colours are the same. The last RLE8 case ends without the end-of-bitmap code, and the plain
    // PBM has no blank between its bits.
    const Case cases[] = {
        {"a top-down BMP (negative height)", top_down, ppm},
        {"a JPEG with extraneous bytes between its segments", jpeg_junk, jpeg},
        {"an RLE8 BMP", Bmp(w, h, 8, 1, QuadrantRuns(w, h, false)), ppm},
        {"an RLE4 BMP", Bmp(w, h, 4, 2, QuadrantRuns(w, h, true)), ppm},
        {"an RLE8 BMP whose last row ends the picture",
         Bmp(w, h, 8, 1, QuadrantRuns(w, h, false, false)), ppm},
        {"a PAM in RGB",
         Pnm("P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                 "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
             w, h,
             [](Bytes& b, Rgb c) {
                 for (int v : c)
                     b.push_back(std::uint8_t(v));
             }),
         ppm},
        {"a PAM in 16-bit RGB with opaque alpha and comments",
         Pnm("P7\n# made here\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                 "\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
             w, h,
             [](Bytes& b, Rgb c) {
                 // Writing the byte twice multiplies it by 257, which takes 0 to 255 exactly onto
                 // 0 to 65535: 220 becomes 56540. Alpha 255 becomes 65535, fully opaque.
                 for (int v : {c[0], c[1], c[2], 255})
                     b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v)});
             }),
         ppm},
        {"a PAM in grey",
         Pnm("P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                 "\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n",
             w, h, [&](Bytes& b, Rgb c) { b.push_back(grey(c)); }),
         pgm},
        {"a plain PPM",
         Pnm("P3\n" + size + "\n255\n", w, h,
             [](Bytes& b, Rgb c) {
                 // Blanks, newlines and tabs take turns between the samples, as plain netpbm
                 // allows white space of all these kinds.
                 Bytes t = Text(std::to_string(c[0]) + " " + std::to_string(c[1]) + "\n" +
                                std::to_string(c[2]) + "\t");
                 b.insert(b.end(), t.begin(), t.end());
             }),
         ppm},
        {"a plain PGM with a comment among its samples",
         [&] {
             Bytes b = Text("P2 " + size + " 255\n# the samples\n");
             for (int y = 0; y < h; ++y)
                 for (int x = 0; x < w; ++x) {
                     // The last sample of a row is followed by a newline and the others by a
                     // blank, so the lines here follow the rows of the picture.
                     Bytes t = Text(std::to_string(grey(QuadrantColour(x, y, w, h))) +
                                    (x == w - 1 ? "\n" : " "));
                     b.insert(b.end(), t.begin(), t.end());
                 }
             return b;
         }(),
         pgm},
        {"a plain PBM of bits without blanks",
         Pnm("P1\n" + size + "\n", w, h, [&](Bytes& b, Rgb c) { b.push_back(bit(c) ? '1' : '0'); }),
         pbm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference goes through the same converter, so this test shows that two layouts
        // agree; that the colours are right is left to the tests that load the result.
        ConvertResult want = ConvertPicture(c.same_as, {});
        ASSERT_EQ(want.status, ConvertStatus::kOk) << want.error;
        ConvertResult got = ConvertPicture(c.data, {});
        ASSERT_EQ(got.status, ConvertStatus::kOk) << got.error;
        // Written as a truth value so that a failure does not print two binary pictures.
        EXPECT_TRUE(got.pcx == want.pcx) << "the picture differs from the raw one's";
    }
}

TEST_F(ConvertTest, PhotosOfEveryOrientationComeOutUpright) {
    // A phone's landscape photo size (portrait shots are the same sensor
    // rows with orientation 6 or 8), and one large enough that the JPEG
    // decoder shrinks it while decoding.
    struct Case {
        const char* saver;
        int width, height;
        std::vector<int> orientations;
    };
    // Both sizes are 4:3. Orientations 5 to 8 swap the sides, so those pictures are upright at 3:4
    // and the default fit has to crop them after the turn.
    const Case cases[] = {
        {"png", 2132, 1599, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"jpeg", 2132, 1599, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"jpeg", 5200, 3900, {1, 3}},
    };
    for (const Case& c : cases) {
        // Made once for a size and used for all its orientations, so that only the tag changes.
        const Bytes rgb = PhotoPixels(c.width, c.height);
        for (int orientation : c.orientations) {
            SCOPED_TRACE(std::string(c.saver) + " " + std::to_string(c.width) + " orientation " +
                         std::to_string(orientation));
            Bytes tagged = Save(rgb, c.width, c.height, orientation, c.saver);
            ConvertResult got = ConvertPicture(tagged, {});
            ASSERT_EQ(got.status, ConvertStatus::kOk) << got.error;
            // The reference is made from the saved file and not from the original pixels, so the
            // loss of the JPEG is the same on both sides.
            ConvertResult want = ConvertPicture(UprightPng(tagged, orientation), {});
            ASSERT_EQ(want.status, ConvertStatus::kOk) << want.error;
            if (std::string(c.saver) == "png") {
                // The same pixels, turned: the same picture exactly.
                EXPECT_TRUE(got.pcx == want.pcx);
                continue;
            }
            // A JPEG photo streams through the resampler and is turned
            // once resampled, the large one decoded at a reduced size (the
            // reference: its pixels at full size, turned first), and
            // dithering spreads that small difference over different
            // pixels. The two are compared by the mean of 16 x 10 blocks as
            // the DAC shows them, within 4 DAC levels (16 of 255; 5 is the
            // largest seen): a wrong turn or mirror moves the bright corner
            // and the gradients by a hundred and more.
            std::ofstream(dir / "got.pcx", std::ios::binary) << got.pcx;
            // Both results are written out and loaded, since the comparison is about colours on
            // the screen and not about bytes of the PCX.
            std::ofstream(dir / "want.pcx", std::ios::binary) << want.pcx;
            ProgramPicture a = testing::LoadWithProgram(dir / "got.pcx");
            ProgramPicture b = testing::LoadWithProgram(dir / "want.pcx");
            ASSERT_EQ(a.halt, -1);
            ASSERT_EQ(b.halt, -1);
            int worst = 0;
            // 20 blocks across and 20 down cover the whole screen.
            for (int y = 0; y < 200; y += 10)
                for (int x = 0; x < 320; x += 16) {
                    Rgb ma = Mean(a, x, y, x + 16, y + 10), mb = Mean(b, x, y, x + 16, y + 10);
                    // Keeps the largest difference of a single component, so a good average
                    // elsewhere cannot hide one wrong corner.
                    for (int k = 0; k < 3; ++k)
                        worst = std::max(worst, std::abs(ma[k] - mb[k]));
                }
            EXPECT_LE(worst, 16) << "the largest difference of a block's mean, of 255";
        }
    }
}

TEST_F(ConvertTest, ThePixelLimitIsTheOneGiven) {
    // 8000 pixels in all, the number that the two limits below lie around.
    const int w = 100, h = 80;
    WritePpm(dir / "p.ppm", w, h, [&](int x, int y) { return Noisy(x, y, w, h); });
    // A picture of exactly the limit is converted, and one pixel fewer in the limit refuses it, so
    // the comparison has to let the equal case through.
    for (std::uint64_t limit : {std::uint64_t(7999), std::uint64_t(8000)}) {
        ConvertSettings settings;
        settings.max_pixels = limit;
        EXPECT_EQ(ConvertFile(dir / "p.ppm", settings).status,
                  limit < 8000 ? ConvertStatus::kTooLarge : ConvertStatus::kOk);
    }
}

}  // namespace
}  // namespace vague::convert
