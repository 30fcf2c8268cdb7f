// The reader agrees with other decoders: every pixel's colour (its palette
// entry) equals what netpbm's pcxtoppm decodes, for files written by
// ImageMagick and by netpbm's ppmtopcx, made here, and for the 8-bit,
// 1-plane, version-5 files of the shared corpus of real PCX files that pass
// the size test. The corpus's other files give the probe's 0 x 0 or the
// header message that fits them, and never crash the reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "errors/errors.h"
#include "image/bufread.h"
#include "image/pcx.h"
#include "platform/cp437.h"
#include "support/pcx_builder.h"
#include "support/temp_dir.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using ::testing::StartsWith;
using testing::TempDir;
using testing::TestPc;

using Bytes = std::vector<std::uint8_t>;

bool HaveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Rgb {
    int width = 0, height = 0;
    Bytes pixels;  // 3 bytes a pixel
};

// Parses a binary PPM (P6, maxval 255).
std::optional<Rgb> ParsePpm(const Bytes& bytes) {
    std::size_t at = 0;
    auto token = [&]() -> std::string {
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
            } else if (std::isspace(bytes[at])) {
                ++at;
            } else {
                break;
            }
        }
        std::string t;
        while (at < bytes.size() && !std::isspace(bytes[at]))
            t += char(bytes[at++]);
        return t;
    };
    if (token() != "P6")
        return std::nullopt;
    Rgb out;
    out.width = std::atoi(token().c_str());
    out.height = std::atoi(token().c_str());
    if (token() != "255")
        return std::nullopt;
    ++at;
    std::size_t n = std::size_t(out.width) * out.height * 3;
    if (bytes.size() < at + n)
        return std::nullopt;
    out.pixels.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
    return out;
}

// netpbm's decoding of a PCX file, or nothing when it refuses the file.
std::optional<Rgb> Pcxtoppm(const std::filesystem::path& pcx, const std::filesystem::path& work) {
    std::filesystem::path out = work / "pcxtoppm.ppm";
    std::string cmd = "pcxtoppm '" + pcx.string() + "' > '" + out.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return std::nullopt;
    return ParsePpm(ReadAll(out));
}

struct Decoded {
    int halt = -1;
    std::uint16_t width = 0, height = 0;
    std::uint8_t bits = 0;
    Bytes indices;
    std::string row0, row1, output;
    std::array<std::uint8_t, 768> dac{};
};

// Probes and loads `path` as the program would, the load into a buffer of
// exactly the probed size (or a screen image when the probe gave 0 x 0).
Decoded DecodeWithUs(const std::filesystem::path& path) {
    Decoded d;
    const PString name(path.string());
    {
        TestPc pc;
        errors::Init();
        bufread::Reset();
        pcx::Reset();
        d.halt = pc.RunToHalt([&] { pcx::ReadPcxSize(name, d.width, d.height, d.bits); });
        if (d.halt != -1)
            return d;
    }
    TestPc pc;
    errors::Init();
    bufread::Reset();
    pcx::Reset();
    std::size_t size = d.width * std::size_t(d.height);
    d.indices.assign(size == 0 ? 64000 : size, 0);
    d.halt = pc.RunToHalt([&] { pcx::LoadPcx(d.indices, name); });
    d.row0 = cp437::ToUtf8(pc.Row(0));
    d.row1 = cp437::ToUtf8(pc.Row(1));
    d.output = pc.output;
    d.dac = pc.machine.vga().dac();
    return d;
}

// Every pixel of ours, through the file's 8-bit palette (its last 768
// bytes), against pcxtoppm's colours; the DAC must hold that palette scaled
// to 6 bits.
void ExpectSameColours(const std::filesystem::path& pcx, const std::filesystem::path& work) {
    SCOPED_TRACE(pcx.filename().string());
    Decoded ours = DecodeWithUs(pcx);
    ASSERT_EQ(ours.halt, -1) << ours.row0 << " / " << ours.row1 << " / " << ours.output;
    std::optional<Rgb> theirs = Pcxtoppm(pcx, work);
    ASSERT_TRUE(theirs.has_value()) << "pcxtoppm refused the file";
    ASSERT_EQ(theirs->width, ours.width);
    ASSERT_EQ(theirs->height, ours.height);
    Bytes file = ReadAll(pcx);
    ASSERT_GE(file.size(), 768u);
    const std::uint8_t* palette = file.data() + file.size() - 768;
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(ours.dac[i], palette[i] >> 2) << "DAC byte " << i;
    std::size_t differ = 0, first = 0;
    for (std::size_t p = 0; p < ours.indices.size(); ++p) {
        const std::uint8_t* rgb = palette + 3 * ours.indices[p];
        if (!std::equal(rgb, rgb + 3, theirs->pixels.begin() + std::ptrdiff_t(3 * p))) {
            if (differ++ == 0)
                first = p;
        }
    }
    EXPECT_EQ(differ, 0u) << "first at x " << first % ours.width << ", y " << first / ours.width;
}

// A picture of `colours` colours (at most 256) in a binary PPM: bands,
// blocks and noise, so the encoders write runs and literals of every value.
void WritePpm(const std::filesystem::path& path, int width, int height, int colours,
              unsigned seed) {
    std::mt19937 random(seed);
    auto table = std::vector<std::array<std::uint8_t, 3>>(std::size_t(colours));
    for (auto& c : table)
        c = {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int index = y < height / 3   ? (x / 7 + y) % colours
                        : y < height / 2 ? int(random() % unsigned(colours))
                                         : ((x / 16) * 31 + (y / 9) * 17) % colours;
            out.write(reinterpret_cast<const char*>(table[std::size_t(index)].data()), 3);
        }
    }
}

TEST(PcxPeers, FilesOfImageMagickAndNetpbmDecodeAsPcxtoppmDecodesThem) {
    if (!HaveTool("pcxtoppm") || !HaveTool("ppmtopcx") || !HaveTool("convert"))
        GTEST_SKIP() << "netpbm (pcxtoppm, ppmtopcx) and ImageMagick (convert) are not installed";
    TempDir dir;
    struct Size {
        int width, height, colours;
    } sizes[] = {{320, 200, 256}, {319, 200, 200}, {199, 57, 256}, {1, 1, 2},
                 {255, 255, 17},  {256, 256, 256}, {3, 300, 5}};
    unsigned seed = 1;
    for (const Size& s : sizes) {
        std::string stem = std::to_string(s.width) + "x" + std::to_string(s.height);
        SCOPED_TRACE(stem);
        std::filesystem::path ppm = dir / (stem + ".ppm");
        WritePpm(ppm, s.width, s.height, s.colours, seed++);
        std::filesystem::path im = dir / (stem + "-imagemagick.pcx");
        std::filesystem::path nb = dir / (stem + "-netpbm.pcx");
        ASSERT_EQ(std::system(("convert '" + ppm.string() + "' -type Palette '" + im.string() +
                               "' 2>/dev/null")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system(
                      ("ppmtopcx -8bit '" + ppm.string() + "' > '" + nb.string() + "' 2>/dev/null")
                          .c_str()),
                  0);
        for (const auto& pcx : {im, nb}) {
            Bytes file = ReadAll(pcx);
            ASSERT_GE(file.size(), 128u + 769u);
            ASSERT_EQ(file[1], 5) << "version 5";
            ASSERT_EQ(file[3] * file[65], 8) << "8 bits a pixel";
            ExpectSameColours(pcx, dir.path());
        }
    }
}

struct Header {
    int manufacturer, version, encoding, bpp, planes, xmax, ymax, bytes_per_line;
};

Header ParseHeader(const Bytes& b) {
    auto word = [&](std::size_t at) { return b[at] | b[at + 1] << 8; };
    return {b[0], b[1], b[2], b[3], b[65], word(8), word(10), word(66)};
}

TEST(PcxPeers, TheSharedCorpusDecodesAsPcxtoppmDecodesIt) {
    // The build names the shared folder beside the source; the environment
    // may name another.
    const char* shared = std::getenv("VAGUE_SHARED_DIR");
    std::filesystem::path corpus =
        std::filesystem::path(shared != nullptr ? shared : VAGUE_SHARED_DIR) / "pcx-corpus";
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no shared PCX corpus at " << corpus.string();
    if (!HaveTool("pcxtoppm"))
        GTEST_SKIP() << "netpbm's pcxtoppm is not installed";
    TempDir work;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() == ".pcx")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    int compared = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        Bytes bytes = ReadAll(path);
        if (bytes.size() < 128) {
            Decoded d = DecodeWithUs(path);
            EXPECT_EQ(d.halt, 100);
            continue;
        }
        Header h = ParseHeader(bytes);
        const int product = (h.bpp * h.planes) & 0xFF;
        const bool suitable =
            h.manufacturer == 10 && h.version == 5 && h.encoding == 1 && product == 8;
        const bool fits = std::uint64_t(h.xmax) * h.ymax <= 65536;
        if (suitable && h.planes == 1 && h.bpp == 8 && fits &&
            Pcxtoppm(path, work.path()).has_value()) {
            ExpectSameColours(path, work.path());
            ++compared;
            continue;
        }
        // Everything else: the probe's answer and the load's message.
        Decoded d = DecodeWithUs(path);
        if (suitable) {
            EXPECT_EQ(d.width, h.xmax + 1);
        } else {
            EXPECT_EQ(d.width, 0);
            EXPECT_EQ(d.height, 0);
        }
        EXPECT_EQ(d.bits, product);
        std::string message = h.manufacturer != 10 ? "Cette image n'est pas au format Zsoft"
                              : h.version != 5     ? "Version de l'image non supportée"
                              : h.encoding != 1    ? "Compression inconnu"
                              : product != 8       ? "Une image en 8 bits/pixel est demandée"
                              : !fits ? "L'image doit avoir une taille de 320x200 ou 256x256"
                                      : "";
        if (message.empty()) {
            // Suitable and small enough, but pcxtoppm refuses it: ours decodes
            // it, or ends in run-time error 100 when the file cannot hold a
            // palette behind its header.
            EXPECT_EQ(d.halt, bytes.size() < 128 + 768 ? 100 : -1)
                << d.row0 << " / " << d.row1 << " / " << d.output;
        } else {
            EXPECT_EQ(d.halt, 1);
            EXPECT_THAT(d.row1, StartsWith("└> " + message));
        }
    }
    std::printf("compared %d corpus files with pcxtoppm\n", compared);
    EXPECT_GE(compared, 5) << "the corpus holds several suitable files";
}

}  // namespace
}  // namespace vague
