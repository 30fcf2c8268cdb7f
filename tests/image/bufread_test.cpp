// The buffered byte reader: fills of up to 65535 bytes, the read-ahead, the
// limit, the file position it leaves, and its memory floor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "errors/errors.h"
#include "image/bufread.h"
#include "support/pcx_builder.h"
#include "support/temp_dir.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::PcxBuilder;
using ::testing::StartsWith;
using testing::TempDir;
using testing::TestPc;
using testing::TestPcOptions;

// File bytes that are never 0, so a 0 from the reader means "past the limit".
std::vector<std::uint8_t> Content(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // The values run from 1 to 251, a prime period that divides none of the fill sizes used here,
    // so a byte taken from the wrong fill shows up: offset 0 holds 1, offset 256 holds 6.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i % 251 + 1);
    return bytes;
}

TestPcOptions WithFree(std::uint32_t free_bytes) {
    TestPcOptions o;
    o.machine.memory_bytes = free_bytes;
    return o;
}

// The reader takes over a file that is already open and starts at its current position. The state
// is reset before the name is assigned because BufFile is part of it. Mode 0 must be set before
// rt::Reset opens the file, and the record size of 1 makes rt::Seek and rt::FilePos count bytes.
void OpenAt(const std::filesystem::path& path, std::int32_t start) {
    bufread::Reset();
    rt::Assign(bufread::state.BufFile, path.string());
    rt::FileMode() = 0;
    rt::Reset(bufread::state.BufFile, 1);
    rt::Seek(bufread::state.BufFile, start);
}

TEST(BufRead, HandsOutEveryByteUpToTheLimitThenZeros) {
    struct Case {
        const char* what;
        std::int32_t file_size;
        std::int32_t start;
        std::int32_t limit;  // as given to OpenReadBuffer
        std::uint32_t free;
        // The smallest of 65535, the file size and the free memory. The length of the stretch
        // plays no part: a limit at the start still gets a 1000-byte buffer for a 1000-byte file.
        std::int32_t buf_size;
        std::vector<int> fills;  // BufCount of each fill
    } cases[] = {
        {"a stretch 100 bytes longer than a full fill",
         70000,
         128,
         128 + 65535 + 100,
         560000,
         65535,
         {65535, 100}},
        {"a stretch that ends on a full fill", 70000, 0, 65535, 560000, 65535, {65535}},
        {"two full fills exactly", 140000, 10, 10 + 2 * 65535, 560000, 65535, {65535, 65535}},
        {"a limit at the start", 1000, 128, 128, 560000, 1000, {}},
        {"a limit before the start", 1000, 128, 5, 560000, 1000, {}},
        {"a negative limit reads to the end", 1000, 128, -1, 560000, 1000, {872}},
        {"a short last fill after full ones", 3000, 0, 2600, 1000, 1000, {1000, 1000, 600}},
        {"free memory of exactly 256 bytes", 1000, 0, 1000, 256, 256, {256, 256, 256, 232}},
        {"a buffer the size of a small file", 300, 0, 300, 560000, 300, {300}},
        {"an empty file", 0, 0, -1, 560000, 0, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = Content(std::size_t(c.file_size));
        PcxBuilder::Write(dir / "f", bytes);
        TestPc pc(WithFree(c.free));
        errors::Init();
        OpenAt(dir / "f", c.start);
        bufread::OpenReadBuffer(c.limit);
        EXPECT_EQ(bufread::state.BufSize, c.buf_size);
        std::int32_t end = c.limit < 0 ? c.file_size : c.limit;
        std::vector<int> fills;
        // Opening already makes the first fill, unless the stretch is empty; then BufEnd is set at
        // once and no fill is counted.
        if (!bufread::state.BufEnd)
            fills.push_back(bufread::state.BufCount);
        if (int(fills.size()) == int(c.fills.size()) && end > c.start) {
            EXPECT_EQ(rt::FilePos(bufread::state.BufFile), end)
                << "the whole stretch came in one fill: the file stands at the limit";
        }
        for (std::int32_t at = c.start; at < end; ++at) {
            std::uint8_t b = bufread::ReadBufferedByte();
            ASSERT_EQ(b, bytes[std::size_t(at)]) << "at offset " << at;
            // Handing out the last byte of a fill brings in the next one within the same call,
            // which puts BufIndex back to 0. With 1000-byte fills and a limit of 2600, BufCount is
            // 1000 after the byte at 999 and 600 after the byte at 1999. The last byte of the
            // stretch is left out because no fill follows it.
            if (at + 1 < end && bufread::state.BufIndex == 0)
                fills.push_back(bufread::state.BufCount);
        }
        EXPECT_EQ(fills, c.fills);
        EXPECT_TRUE(bufread::state.BufEnd);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bufread::ReadBufferedByte(), 0);
        // A limit before the start does not move the file back: start 128 with limit 5 leaves it
        // at 128.
        EXPECT_EQ(rt::FilePos(bufread::state.BufFile), std::max(end, c.start));
        std::uint32_t free_before_close = rt::MemAvail();
        rt::Close(bufread::state.BufFile);
        bufread::CloseReadBuffer();
        // Closing gives back exactly BufSize bytes, which is 0 for the empty file.
        EXPECT_EQ(rt::MemAvail(), free_before_close + std::uint32_t(c.buf_size));
        EXPECT_EQ(pc.runtime.blocks_in_use(), 0u);
    }
}

TEST(BufRead, CloseWithoutOpenReleasesNothing) {
    TestPc pc;
    bufread::Reset();
    bufread::CloseReadBuffer();
    EXPECT_EQ(rt::MemAvail(), 560000u);
}

TEST(BufRead, TooLittleFreeMemoryIsReportedWithTheShortfall) {
    struct Case {
        std::uint32_t free;
        // The reader wants at least 256 bytes and reports what is missing: 256 - 100 = 156.
        const char* detail;
    } cases[] = {
        {255, "(manque:1 octets)"}, {100, "(manque:156 octets)"}, {0, "(manque:256 octets)"}};
    TempDir dir;
    PcxBuilder::Write(dir / "f", Content(1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        TestPc pc(WithFree(c.free));
        errors::Init();
        OpenAt(dir / "f", 0);
        EXPECT_EQ(pc.RunToHalt([] { bufread::OpenReadBuffer(-1); }), 1);
        EXPECT_THAT(pc.Row(0),
                    StartsWith("Erreur lors de l'allouage du tampon de lecture dans le fichier :"));
        EXPECT_THAT(pc.Row(1), StartsWith(*cp437::FromUtf8("└> Mémoire libre insuffisante.")));
        EXPECT_THAT(pc.Row(2), StartsWith(c.detail));
    }
}

TEST(BufRead, ALimitBeyondTheEndOfTheFileIsRunTimeError100) {
    TempDir dir;
    PcxBuilder::Write(dir / "f", Content(1000));
    TestPc pc;
    errors::Init();
    OpenAt(dir / "f", 0);
    // The first fill brings the whole file; the read-ahead behind its last
    // byte asks for more than is there.
    int read = 0;
    // The 1000th call takes the last byte of the file, then fails in its own read-ahead before it
    // returns, so the counter stops at 999.
    EXPECT_EQ(pc.RunToHalt([&] {
        bufread::OpenReadBuffer(2000);
        for (; read < 2000; ++read)
            bufread::ReadBufferedByte();
    }),
              100);
    EXPECT_EQ(read, 999);
    EXPECT_EQ(pc.output.rfind("Runtime error 100 at ", 0), 0u) << pc.output;
}

}  // namespace
}  // namespace vague
