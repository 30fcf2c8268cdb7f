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

// The shell's own lookup, by exit status alone, with its output thrown away. The name goes into
// the command unquoted, so it must be a plain word.
bool HaveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The stream buffer iterators skip no white space, as formatted reading would. A file that cannot
// be opened gives an empty result, not an error.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

void WritePpm(const fs::path& path, int width, int height, const std::function<Rgb(int, int)>& at) {
    // Pixels are asked for row by row from the top, once each. A callback that draws random
    // numbers relies on that order for a repeatable file, and must return components of 0 to 255,
    // since the cast would cut others.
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
    // Two for the lower half plus one for the right half: in a 96 x 72 picture, (50, 10) gives
    // index 1, green, and (50, 40) gives index 3, yellow.
    return kQuadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
}

// The quadrants with a little noise: a photo of thousands of colours.
Rgb Noisy(int x, int y, int width, int height) {
    Rgb c = QuadrantColour(x, y, width, height);
    // The noise is computed from the position alone, so every run writes the same file. The
    // arithmetic is unsigned because it is meant to wrap.
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    // Each component takes its offset of -6 to 6 from other bits of the hash. The quadrants'
    // components lie between 30 and 230, so the clamp never bites and cannot pull a block's mean
    // to one side.
    for (int i = 0; i < 3; ++i)
        c[i] = std::clamp(c[i] + int((h >> (i * 4)) % 13) - 6, 0, 255);
    return c;
}

// Goes through memory, the way ConvertPicture takes its input; the format is known from the bytes,
// not from the file's name.
ConvertResult ConvertFile(const fs::path& path, ConvertSettings settings = {}) {
    Bytes data = ReadAll(path);
    return ConvertPicture(data, settings);
}

// Converts, writes the PCX and loads it with the program's reader.
ProgramPicture ConvertAndLoad(const fs::path& input, const fs::path& output,
                              ConvertSettings settings = {}) {
    ConvertResult result = ConvertFile(input, settings);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded and the
    // work goes on. Callers therefore test halt themselves before they look at pixels.
    EXPECT_EQ(result.status, ConvertStatus::kOk) << result.error;
    // The unnamed stream is closed at the end of this statement, so the file is complete when the
    // reader opens it on the next.
    std::ofstream(output, std::ios::binary) << result.pcx;
    ProgramPicture loaded = testing::LoadWithProgram(output);
    EXPECT_EQ(loaded.halt, -1) << loaded.report;
    return loaded;
}

// The mean colour of a block of the picture.
Rgb Mean(const ProgramPicture& p, int x0, int y0, int x1, int y1) {
    // The block runs from (x0, y0) up to but not including (x1, y1), and must not be empty because
    // its size is the divisor.
    Rgb sum{0, 0, 0};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += p.Rgb(x, y)[c];
    int n = (x1 - x0) * (y1 - y0);
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// Compares each component by itself, so a failure tells which channel is off.
void ExpectNear(const Rgb& got, const Rgb& want, int tolerance) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << "component " << c;
}

// Skips every test of the fixture in a build without the converter, and gives each test its own
// empty folder.
class ConvertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ConverterAvailable())
            GTEST_SKIP() << "this build has no converter";
    }
    TempDir dir;
};

TEST_F(ConvertTest, EveryFormatComesOutAsThePictureTheProgramLoads) {
    // A 4:3 size, so the default cover fit crops nothing and each quadrant fills a quarter of the
    // 320 x 200 screen.
    const int w = 96, h = 72;
    WritePpm(dir / "photo.ppm", w, h, [&](int x, int y) { return Noisy(x, y, w, h); });
    // The noiseless version has just four colours, few enough for the palette formats below, down
    // to two bits a pixel.
    WritePpm(dir / "flat.ppm", w, h, [&](int x, int y) { return QuadrantColour(x, y, w, h); });
    // An empty tool skips the lookup and an empty command runs nothing, which is how the PPM
    // itself goes through the same loop.
    struct Case {
        const char* file;
        const char* tool;
        std::string command;  // run in the folder
    };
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
        // A missing tool leaves out its format and is not a failure; the names are gathered and
        // printed at the end so that the gap is seen.
        if (*c.tool && !HaveTool(c.tool)) {
            skipped.push_back(c.file);
            continue;
        }
        if (!c.command.empty()) {
            // The commands use bare file names, so each runs after a cd, joined by && so that a
            // failed cd also shows in the status.
            ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && " + c.command).c_str()), 0);
        }
        ProgramPicture p = ConvertAndLoad(dir / c.file, dir / "out.pcx");
        // ConvertAndLoad has already recorded the failure; there is no picture to measure, but the
        // other formats still get their turn.
        if (p.halt != -1)
            continue;
        // The centre of each quadrant, away from the resampled edges.
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE("quadrant " + std::to_string(q));
            // Each quadrant is 160 x 100 on the screen, and an 80 x 50 block is measured with 40
            // columns and 25 rows to spare on every side. The fourth starts at (200, 125) and ends
            // before (280, 175).
            int x = q % 2 == 0 ? 40 : 200, y = q < 2 ? 25 : 125;
            // The tolerance leaves room for lossy formats and for the palette, yet is small beside
            // the errors looked for: red and blue swapped would turn 220, 30, 30 into 30, 30, 220,
            // which is 190 off.
            ExpectNear(Mean(p, x, y, x + 80, y + 50), kQuadrants[q], 12);
        }
    }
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
        // The fits are told apart by these bands: cover keeps 150 * 4 / 3 = 200 columns, from 100
        // to 299, which is just the green one, while the other two fits show all three.
        return x < 100 ? Rgb{255, 0, 0} : x < 300 ? Rgb{0, 255, 0} : Rgb{0, 0, 255};
    };
    WritePpm(dir / "wide.ppm", 400, 150, band);
    // Noise on the same bands makes it a photo, resampled and quantised.
    WritePpm(dir / "wide-photo.ppm", 400, 150, [&](int x, int y) {
        Rgb c = band(x, y);
        // The offset is -4 to 4, so the components move by at most 12. They start at 0 or 255,
        // where the clamp stops the outward half, and so the noise can only pull them inwards.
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
    // With the whole width shown, 400 columns shrink to 320 and the bands change at 80 and 240:
    // column 70 is still red and 250 already blue. Contain keeps the shape, so an 8:3 picture
    // takes half of a 4:3 screen's height, rows 50 to 149.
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
            // Single pixels are compared, not means, so the tolerance is wider than in the test of
            // the formats.
            for (const Sample& s : c.samples) {
                SCOPED_TRACE("at " + std::to_string(s.x) + "," + std::to_string(s.y));
                ExpectNear(p.Rgb(s.x, s.y), s.colour, 30);
            }
            // Palette entries, by the program's measure of darkness.
            auto sum = [&](std::uint8_t i) {
                return p.dac[3 * i] + p.dac[3 * i + 1] + p.dac[3 * i + 2];
            };
            // The palette holds levels of 0 to 63, so a sum is at most 189 and the first entry
            // replaces this start value.
            int darkest = 255;
            for (int i = 0; i < 256; ++i)
                darkest = std::min(darkest, sum(std::uint8_t(i)));
            if (c.bars) {
                // The first and last row of each bar, over the full width. The sums are compared
                // and not the indices, because several entries may be equally dark.
                for (int y : {0, 49, 150, 199}) {
                    SCOPED_TRACE("row " + std::to_string(y));
                    for (int x = 0; x < 320; ++x)
                        ASSERT_EQ(sum(p.indices[std::size_t(y) * 320 + x]), darkest);
                }
                // The picture's own first and last rows. Together with rows 49 and 150 they catch
                // a picture placed one row too high or too low.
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
        // The steps of 7 and 13 make neighbouring cells differ, so a pixel displaced by one shows
        // up as a wrong colour.
        int i = ((x / cell) * 7 + (y / cell) * 13) % 200;
        Rgb rgb;
        for (int c = 0; c < 3; ++c) {
            int l = level(i, c);
            // Copying the top two bits into the low ones spreads 0 to 63 over 0 to 255: level 63
            // becomes 252 + 3 = 255 and level 23 becomes 92 + 1 = 93. Shifting right by two gives
            // the level back, as the comparison below does.
            rgb[c] = (l << 2) | (l >> 4);
        }
        return rgb;
    };
    // cell is the block size within the source picture; scale is how many screen pixels one source
    // pixel covers in each direction.
    struct Case {
        const char* file;
        int width, height, cell, scale;
        DitherMode dither;
    };
    // Diffusion is on in two of the rows: when the palette holds a colour exactly there is no
    // error to spread, so dithering must change nothing.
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
        // Counted and checked once, so that a broken conversion prints one number instead of up to
        // 320 x 200 x 3 = 192000 failures.
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                // In the doubled picture, screen pixel (5, 3) has to show source pixel (2, 1).
                Rgb want = colour(x / c.scale, y / c.scale, c.cell);
                std::uint8_t i = p.indices[std::size_t(y) * 320 + x];
                // The colour is compared through the palette, so the converter may put its entries
                // in any order.
                for (int k = 0; k < 3; ++k)
                    wrong += p.dac[3 * i + k] != want[k] >> 2;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ConvertTest, APhotosPaletteIsInTheDacsLevels) {
    // A fixed seed gives the same noise on every run, since the standard defines this generator's
    // sequence.
    std::mt19937 random(7);
    WritePpm(dir / "noise.ppm", 200, 150, [&](int x, int y) -> Rgb {
        // Red is random, while green and blue run from 0 to 255 across the 200 columns and down
        // the 150 rows, which gives far more colours than a palette can hold.
        return {int(random() % 256), (x * 255) / 199, (y * 255) / 149};
    });
    for (DitherMode dither : {DitherMode::kDiffusion, DitherMode::kNone}) {
        SCOPED_TRACE(dither == DitherMode::kNone ? "no dithering" : "dithering");
        ConvertSettings settings;
        settings.dither = dither;
        ConvertResult result = ConvertFile(dir / "noise.ppm", settings);
        // It has to stop here on failure: the next line subtracts 768 from the size, which would
        // wrap around for an empty result.
        ASSERT_EQ(result.status, ConvertStatus::kOk) << result.error;
        // The palette is the last 768 bytes of the PCX, 256 entries of three. This view and those
        // in the set point into result.pcx and are good only while it lives.
        std::string_view palette = std::string_view(result.pcx).substr(result.pcx.size() - 768);
        std::set<std::string_view> distinct;
        for (std::size_t i = 0; i < 768; i += 3)
            distinct.insert(palette.substr(i, 3));
        EXPECT_GT(distinct.size(), 200u) << "a photo of many colours uses most entries";
        for (std::size_t i = 0; i < 768; ++i) {
            auto byte = std::uint8_t(palette[i]);
            std::uint8_t level = byte >> 2;
            // A byte must be its own top six bits with the top two repeated below. 93 passes, as
            // level 23 gives 92 + 1; 94 has the same level and fails.
            ASSERT_EQ(byte, std::uint8_t((level << 2) | (level >> 4))) << "byte " << i;
        }
    }
}

// A small PNG that declares a large picture: the signature, IHDR, one IDAT
// of a few compressed rows of zeros, IEND.
void PngChunk(Bytes& png, const char* type, const Bytes& data) {
    // PNG numbers go high byte first, and the length counts the data alone, without the type or
    // the checksum.
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(std::uint8_t(data.size() >> shift));
    Bytes chunk(type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, which is why these two are
    // joined first.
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
    // Eight bits a sample and colour type 2, which is RGB, then zeros for compression, filter and
    // interlace: three bytes a pixel, as the rows below assume.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    // Four rows whatever the height, each with one filter byte before its pixels. For a width of
    // 64 that is 64 * 3 * 4 + 4 = 772 bytes, valid as far as they go but only 4 of the 64 rows
    // declared.
    Bytes rows(std::size_t(width) * 3 * 4 + 4, 0);
    Bytes packed(compressBound(uLong(rows.size())));
    // compress2 reads this as the room available and overwrites it with the size used, by which
    // the buffer is then trimmed.
    uLongf packed_size = uLongf(packed.size());
    compress2(packed.data(), &packed_size, rows.data(), uLong(rows.size()), 9);
    packed.resize(packed_size);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", {});
    return png;
}

TEST_F(ConvertTest, BrokenAndHostileInputIsRefusedWithAReason) {
    const int w = 96, h = 72;
    WritePpm(dir / "photo.ppm", w, h, [&](int x, int y) { return Noisy(x, y, w, h); });
    Bytes ppm = ReadAll(dir / "photo.ppm");
    // Takes its bytes by value, so the whole file stays intact for the caller.
    auto cut = [](Bytes b, std::size_t keep) {
        b.resize(keep);
        return b;
    };
    Bytes pcx_bomb(128, 0);
    pcx_bomb[0] = 10, pcx_bomb[1] = 5, pcx_bomb[2] = 1, pcx_bomb[3] = 8, pcx_bomb[65] = 3;
    // The last column is 0xFFFE and the last row 0xFFFF, which makes 65535 x 65536 pixels from a
    // file of 128 bytes. The size must be refused on the header alone, since no pixel data
    // follows.
    pcx_bomb[8] = 0xFE, pcx_bomb[9] = pcx_bomb[10] = pcx_bomb[11] = 0xFF;
    pcx_bomb[66] = pcx_bomb[67] = 0xFF;
    Bytes pcx_short = pcx_bomb;
    // A last column and row of 99 make 100 x 100 pixels, with 100 bytes a line in each of three
    // planes, 30000 in all. The 500 bytes of 0x11 are below 0xC0, so each stands for itself and
    // they run out in the second row.
    pcx_short[8] = 99, pcx_short[9] = 0, pcx_short[10] = 99, pcx_short[11] = 0;
    pcx_short[66] = 100, pcx_short[67] = 0;
    pcx_short.insert(pcx_short.end(), 500, 0x11);
    struct Case {
        const char* what;
        Bytes data;
        ConvertStatus status;
        const char* says;
    };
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
    };
    // Files from real encoders, cut at two thirds, reach the decoders' own error paths, which the
    // small inputs made by hand above may not. Without the tool the case is left out.
    for (const char* tool : {"pnmtopng", "pnmtojpeg", "pnmtotiff", "ppmtobmp"}) {
        if (!HaveTool(tool))
            continue;
        ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && " + tool +
                               " photo.ppm > cut 2>/dev/null")
                                  .c_str()),
                  0);
        Bytes whole = ReadAll(dir / "cut");
        cases.push_back({tool, cut(whole, whole.size() * 2 / 3), ConvertStatus::kBadPicture, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        // The capture starts just before this call and is read just after it, so it holds only
        // what the conversion prints, including what C libraries write straight to the descriptor.
        ConvertResult result = ConvertPicture(c.data, {});
        // The libraries' own warnings are not for the user's terminal.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result.status, c.status) << result.error;
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
        // A failure must not hand back a partial picture that a caller could write out.
        EXPECT_TRUE(result.pcx.empty());
    }
}

// 100 x 80 is 8000 pixels, so the two limits lie on either side of the edge: 7999 refuses the
// picture and 8000, exactly its size, lets it through.
TEST_F(ConvertTest, ThePixelLimitIsTheOneGiven) {
    const int w = 100, h = 80;
    WritePpm(dir / "p.ppm", w, h, [&](int x, int y) { return Noisy(x, y, w, h); });
    for (std::uint64_t limit : {std::uint64_t(7999), std::uint64_t(8000)}) {
        ConvertSettings settings;
        settings.max_pixels = limit;
        EXPECT_EQ(ConvertFile(dir / "p.ppm", settings).status,
                  limit < 8000 ? ConvertStatus::kTooLarge : ConvertStatus::kOk);
    }
}

}  // namespace
}  // namespace vague::convert
