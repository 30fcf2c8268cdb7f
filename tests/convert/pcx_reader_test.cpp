// The converter's reader of PCX pictures of any layout: lines padded far
// beyond what the width needs decode to the right pixels, and the memory
// they take is that of the pixels, whatever length the header gives the
// lines.
#include "convert/pcx_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <string>

#include "support/pcx_builder.h"

namespace vague::convert {
namespace {

using testing::PcxBuilder;
using Bytes = std::vector<std::uint8_t>;

// The header's 16-colour map: entry i is (16 i, 255 - 16 i, i).
PcxBuilder& SixteenColours(PcxBuilder& pcx) {
    for (int i = 0; i < 16; ++i) {
        pcx.Byte(std::size_t(16 + 3 * i), std::uint8_t(16 * i));
        pcx.Byte(std::size_t(17 + 3 * i), std::uint8_t(255 - 16 * i));
        pcx.Byte(std::size_t(18 + 3 * i), std::uint8_t(i));
    }
    return pcx;
}

TEST(AnyPcx, PaddedLinesOfEveryLayoutDecodeToTheirPixels) {
    // Each plane's line is `pad` bytes longer than the width needs, the
    // padding filled with junk; the runs that carry it cross from one plane's
    // line into the next.
    struct Case {
        const char* what;
        int bits, planes, width, height, bytes_per_line;
    };
    const Case cases[] = {
        {"8 bits in 3 planes", 8, 3, 5, 3, 300},
        {"1 bit in 4 planes", 1, 4, 9, 2, 40},
        {"8 bits in 1 plane with its palette", 8, 1, 3, 4, 1000},
        {"4 bits in 1 plane", 4, 1, 7, 2, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcxBuilder pcx(c.width, c.height);
        pcx.BitsPerPixel(std::uint8_t(c.bits)).NPlanes(std::uint8_t(c.planes));
        pcx.BytesPerLine(c.bytes_per_line);
        SixteenColours(pcx);
        const int needed = (c.width * c.bits + 7) / 8;
        // Pixel (x, y) of plane p has value x * 3 + y * 5 + p (its low bits).
        auto value = [&](int x, int y, int p) { return unsigned(x * 3 + y * 5 + p); };
        Bytes stream;
        for (int y = 0; y < c.height; ++y) {
            for (int p = 0; p < c.planes; ++p) {
                Bytes line(std::size_t(c.bytes_per_line), 0xC7);
                std::fill_n(line.begin(), needed, 0);
                for (int x = 0; x < c.width; ++x) {
                    unsigned v = value(x, y, p);
                    if (c.bits == 8) {
                        line[std::size_t(x)] = std::uint8_t(v);
                    } else {
                        unsigned mask = (1u << c.bits) - 1;
                        int bit = x * c.bits;
                        line[std::size_t(bit / 8)] |=
                            std::uint8_t((v & mask) << (8 - c.bits - bit % 8));
                    }
                }
                stream.insert(stream.end(), line.begin(), line.end());
            }
        }
        // Runs of 63 over the whole stream, across line ends.
        std::size_t i = 0;
        while (i < stream.size()) {
            std::size_t n = 1;
            while (i + n < stream.size() && n < 63 && stream[i + n] == stream[i])
                ++n;
            pcx.Run(int(n), stream[i]);
            i += n;
        }
        if (c.bits == 8 && c.planes == 1)
            pcx.Palette(PcxBuilder::RampPalette());
        RgbPicture picture;
        std::string error;
        ASSERT_TRUE(ReadAnyPcx(pcx.Bytes(), 1 << 20, picture, error)) << error;
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        const Bytes ramp = PcxBuilder::RampPalette();
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
                const std::uint8_t* got = &picture.rgb[(std::size_t(y) * c.width + x) * 3];
                int want[3];
                if (c.planes == 3) {
                    for (int p = 0; p < 3; ++p)
                        want[p] = int(value(x, y, p) & 0xFF);
                } else {
                    unsigned index = 0;
                    if (c.bits == 8) {
                        index = value(x, y, 0) & 0xFF;
                    } else if (c.planes == 1) {
                        index = value(x, y, 0) & ((1u << c.bits) - 1);
                    } else {
                        for (int p = 0; p < c.planes; ++p)
                            index |= (value(x, y, p) & 1) << p;
                    }
                    for (int k = 0; k < 3; ++k)
                        want[k] = c.bits == 8 ? ramp[index * 3 + unsigned(k)]
                                  : k == 0    ? int(16 * index)
                                  : k == 1    ? int(255 - 16 * index)
                                              : int(index);
                }
                EXPECT_EQ(got[0], want[0]);
                EXPECT_EQ(got[1], want[1]);
                EXPECT_EQ(got[2], want[2]);
            }
        }
    }
}

// The address space this process has mapped, in bytes.
std::uint64_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t kb = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kb;
            break;
        }
    }
    return kb * 1024;
}

TEST(AnyPcx, PaddingTheHeaderDeclaresTakesNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and the sanitizer's shadow memory do not mix";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "an address-space limit and the sanitizer's shadow memory do not mix";
#endif
#endif
    // One pixel wide, 2048 high, 4 planes of 65535-byte lines: 537 MB of
    // lines for 2048 pixels, in a 17 MB file of runs (every pixel colour 15).
    PcxBuilder pcx(1, 2048);
    pcx.BitsPerPixel(1).NPlanes(4).BytesPerLine(65535);
    SixteenColours(pcx);
    const std::size_t total = std::size_t(65535) * 4 * 2048;
    Bytes runs;
    runs.reserve(total / 63 * 2 + 4);
    for (std::size_t done = 0; done < total; done += 63)
        runs.insert(runs.end(), {0xFF, 0xFF});
    pcx.Data(runs);
    const Bytes file = pcx.Bytes();
    runs = Bytes();
    // In a child whose address space may grow by 256 MB at most: the
    // lines' length alone would need twice that.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = MappedBytes() + (256u << 20);
        setrlimit(RLIMIT_AS, &limit);
        try {
            RgbPicture picture;
            std::string error;
            if (!ReadAnyPcx(file, 1 << 20, picture, error))
                _exit(2);
            for (std::size_t i = 0; i < picture.rgb.size(); i += 3)
                if (picture.rgb[i] != 240 || picture.rgb[i + 1] != 15 || picture.rgb[i + 2] != 15)
                    _exit(3);
            _exit(picture.height == 2048 ? 0 : 4);
        } catch (const std::bad_alloc&) {
            _exit(5);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: refused, 3: wrong colour, 4: wrong size, 5: out of memory";
}

}  // namespace
}  // namespace vague::convert
