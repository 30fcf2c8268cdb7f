// The PCX reader: the probe's results, the header tests in their order with
// their messages, the bounds of the destination and the line buffer, the
// run-length codes, odd and even widths, the palette from the end of the
// file, and short or missing files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

using testing::PcxBuilder;
using ::testing::StartsWith;
using testing::TempDir;
using testing::TestPc;

// Screen rows hold CP437, one byte a character. Expected text is converted first, so that
// comparing it or cutting it at 63 counts characters as the program does.
std::string Cp(std::string_view utf8) {
    return *cp437::FromUtf8(utf8);
}

// A fresh run with the modules the reader uses in their start state.
struct FreshRun {
    TestPc pc;
    // The PC member is built before this body runs, so the modules start with a machine present.
    // Their state belongs to the namespaces and outlives a TestPc; without the resets, a run that
    // halted halfway could pass its state on to the next case.
    FreshRun() {
        errors::Reset();
        errors::Init();
        bufread::Reset();
        pcx::Reset();
    }
};

// An image of width x height whose pixel (x, y) is (x + 3y) mod 256, with
// the ramp palette.
PcxBuilder Picture(int width, int height) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height);
    // Each row starts 3 higher than the one above, so a row copied to the wrong place or shifted
    // by a pixel gives different values. Pixel (319, 199) is 319 + 597 = 916, which is 148 modulo
    // 256.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] = std::uint8_t(x + 3 * y);
    PcxBuilder b(width, height);
    b.EncodeImage(pixels, width, height).Palette(PcxBuilder::RampPalette());
    return b;
}

// The bit count is planes times bits per pixel and is reported even when the size comes back as 0
// x 0: three planes of 8 bits give 24. Only the low 8 bits of the product are kept, so 33 planes
// of 8 bits give 264 - 256 = 8 and pass. The probe leaves the size limit to LoadPcx, hence the
// accepted 4000 x 3000.
TEST(ReadPcxSize, GivesTheSizeOnlyForVersion5RunLength8BitHeaders) {
    struct Case {
        const char* what;
        PcxBuilder file;
        int width, height, bits;
    } cases[] = {
        {"320x200, 8 bits", Picture(320, 200), 320, 200, 8},
        {"version 3", PcxBuilder(320, 200).Version(3), 0, 0, 8},
        {"3 planes of 8 bits", PcxBuilder(320, 200).NPlanes(3), 0, 0, 24},
        {"8 planes of 1 bit", PcxBuilder(64, 48).NPlanes(8).BitsPerPixel(1), 64, 48, 8},
        {"4 planes of 1 bit", PcxBuilder(64, 48).NPlanes(4).BitsPerPixel(1), 0, 0, 4},
        {"33 planes of 8 bits: the product keeps its low 8 bits", PcxBuilder(64, 48).NPlanes(33),
         64, 48, 8},
        {"not a PCX file", PcxBuilder(320, 200).Manufacturer(0x89), 0, 0, 8},
        {"no run-length encoding", PcxBuilder(320, 200).Encoding(0), 0, 0, 8},
        {"the size is not tested", PcxBuilder(4000, 3000), 4000, 3000, 8},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.file.Write(dir / "pic.pcx");
        FreshRun run;
        // The size starts at 1 x 1 so that an expected 0 x 0 proves the probe wrote it.
        std::uint16_t w = 1, h = 1;
        std::uint8_t bits = 0;
        // The name is passed without its extension although the file is pic.pcx: the probe
        // completes it.
        EXPECT_EQ(run.pc.RunToHalt(
                      [&] { pcx::ReadPcxSize(PString((dir / "pic").string()), w, h, bits); }),
                  -1);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(bits, c.bits);
        EXPECT_FALSE(bufread::state.BufFile.is_open());
    }
}

// The tests run in the order manufacturer, version, encoding, bits, size, and the first failure
// ends the load. The size test multiplies Xmax by Ymax, each one less than the dimension: 257 x
// 257 gives 256 * 256 = 65536 and passes, 258 x 257 gives 257 * 256 = 65792 and fails. Kept to 16
// bits, 65535 * 65535 would become 1 and pass. A picture one row high has a product of 0, so there
// the line buffer sets the limit: 29184 fits, while 29185 rounds up to 29186 and is refused.
TEST(LoadPcx, RefusesUnsuitableHeadersWithTheFirstFailingTestsMessage) {
    const std::string size_message = "L'image doit avoir une taille de 320x200 ou 256x256 pixels";
    struct Case {
        const char* what;
        PcxBuilder file;
        std::size_t dest_size;
        std::string message;  // empty: the header passes
    } cases[] = {
        {"a wrong manufacturer", PcxBuilder().Manufacturer(11), 64000,
         "Cette image n'est pas au format Zsoft Paintbrush (.pcx)"},
        {"manufacturer and version wrong: the first test speaks",
         PcxBuilder().Manufacturer(0).Version(3), 64000,
         "Cette image n'est pas au format Zsoft Paintbrush (.pcx)"},
        {"version 3", PcxBuilder().Version(3), 64000,
         "Version de l'image non supportée (demandée : 3.0)"},
        {"version and encoding wrong", PcxBuilder().Version(4).Encoding(2), 64000,
         "Version de l'image non supportée (demandée : 3.0)"},
        {"encoding 0", PcxBuilder().Encoding(0), 64000, "Compression inconnu"},
        {"3 planes of 8 bits", PcxBuilder().NPlanes(3), 64000,
         "Une image en 8 bits/pixel est demandée"},
        {"8 planes of 1 bit", Picture(320, 200).NPlanes(8).BitsPerPixel(1), 64000, ""},
        {"320x200", Picture(320, 200), 64000, ""},
        {"Xmax 256 x Ymax 256 is 65536", Picture(257, 257), 257 * 257, ""},
        {"Xmax 257 x Ymax 256", Picture(258, 257), 258 * 257, size_message},
        {"Xmax 65535 x Ymax 65535 does not wrap", PcxBuilder(65536, 65536), 64000, size_message},
        // Sound limits beyond the size test: the picture must fit the
        // caller's buffer and a line the line buffer.
        {"256x256 into 64000 bytes", Picture(256, 256), 64000, size_message},
        {"320x200 into one byte less", Picture(320, 200), 63999, size_message},
        {"a line of 29186 bytes, one row", PcxBuilder(29185, 1), 1 << 16, size_message},
        {"a line of 65536 bytes, two rows", PcxBuilder(65536, 2), 1 << 20, size_message},
        {"the widest line that fits", Picture(29184, 1), 29184, ""},
        {"a BytesPerLine beyond the line buffer", Picture(320, 200).BytesPerLine(29186), 64000,
         size_message},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.file.Write(dir / "pic.pcx");
        FreshRun run;
        // The 64 extra bytes lie behind the span given to LoadPcx. They must still hold EEh
        // afterwards, whether the file was accepted or refused.
        std::vector<std::uint8_t> dest(c.dest_size + 64, 0xEE);
        int halt = run.pc.RunToHalt([&] {
            pcx::LoadPcx({dest.data(), c.dest_size}, PString((dir / "pic.pcx").string()));
        });
        for (std::size_t i = c.dest_size; i < dest.size(); ++i)
            ASSERT_EQ(dest[i], 0xEE) << "written past the end of Dest at " << i;
        if (c.message.empty()) {
            EXPECT_EQ(halt, -1) << run.pc.Row(1);
            continue;
        }
        EXPECT_EQ(halt, 1);
        // The closing quote is seen only if the context is not cut at 63 characters. Its fixed
        // start takes 28 and the quote 1, which leaves 34 for the path, so the temporary
        // directory's path must be short.
        EXPECT_THAT(run.pc.Row(0), StartsWith(Cp("Erreur lors de l'affichage de l'image PCX '") +
                                              (dir / "pic.pcx").string() + "' :"));
        EXPECT_THAT(run.pc.Row(1), StartsWith("\xC0> " + Cp(c.message) + "."));
    }
}

TEST(LoadPcx, TheContextIsCutTo63Characters) {
    TempDir dir;
    // "l'affichage de l'image PCX '" is 28 characters: a name of 35 loses the
    // closing quote, a longer one also its end.
    std::string base = (dir / "").string();
    // The directory's path, separator included, may be at most 31 characters long here; beyond
    // that the unsigned subtraction would wrap.
    std::string name35 = base + std::string(35 - base.size() - 4, 'n') + ".pcx";
    std::string name40 = base + std::string(40 - base.size() - 4, 'n') + ".pcx";
    for (const std::string& name : {name35, name40}) {
        SCOPED_TRACE(name);
        PcxBuilder().Version(2).Write(name);
        FreshRun run;
        std::vector<std::uint8_t> dest(64000);
        EXPECT_EQ(run.pc.RunToHalt([&] { pcx::LoadPcx(dest, PString(name)); }), 1);
        std::string context = (Cp("l'affichage de l'image PCX '") + name).substr(0, 63);
        // With a context of 63 characters the row is 15 + 63 + 2 = 80 long, so the padding added
        // below is empty and the whole row is compared.
        std::string row0 = "Erreur lors de " + context + " :";
        EXPECT_EQ(run.pc.Row(0), row0 + std::string(80 - row0.size(), ' '));
        // The 35-character name survives whole and ends the context with the x of ".pcx". The
        // 40-character name loses its last five characters, ".pcx" and one n.
        EXPECT_EQ(context.back(), name == name35 ? 'x' : 'n');
    }
}

// Decodes `data` as one image of width x height and returns Dest.
std::vector<std::uint8_t> Decode(const std::filesystem::path& dir, int width, int height,
                                 const std::vector<std::uint8_t>& data, int bytes_per_line) {
    PcxBuilder b(width, height);
    // A negative value keeps the builder's default. 0 cannot serve for that, because a header with
    // BytesPerLine 0 is itself a case.
    if (bytes_per_line >= 0)
        b.BytesPerLine(bytes_per_line);
    b.Data(data).Palette(PcxBuilder::RampPalette());
    b.Write(dir / "d.pcx");
    FreshRun run;
    // The fill with EEh tells a pixel that was skipped from one that was decoded as 0.
    std::vector<std::uint8_t> dest(std::size_t(width) * height, 0xEE);
    EXPECT_EQ(run.pc.RunToHalt([&] { pcx::LoadPcx(dest, PString((dir / "d.pcx").string())); }), -1);
    return dest;
}

TEST(LoadPcx, RunCodesLiteralsAndLineEnds) {
    using Bytes = std::vector<std::uint8_t>;
    // A byte from C0h on is a run: its low six bits are the count and the next byte is the value,
    // which is consumed even for a count of 0. A line ends once BytesPerLine bytes are decoded, or
    // the width rounded up to even when BytesPerLine is below the width: width 3 with BytesPerLine
    // 1 takes 4 bytes. Only the first width bytes reach Dest, so C4h 09h at width 3 gives three
    // pixels and one pad byte.
    struct Case {
        const char* what;
        int width, height;
        Bytes data;
        Bytes want;
        int bytes_per_line = -1;  // -1: the width rounded up to even
    } cases[] = {
        {"C5h 07h is five pixels of 7", 6, 1, {0xC5, 0x07, 0x01}, {7, 7, 7, 7, 7, 1}},
        {"07h alone is one pixel of 7", 2, 1, {0x07, 0x08}, {7, 8}},
        {"C0h 07h writes nothing", 2, 1, {0xC0, 0x07, 0x03, 0x04}, {3, 4}},
        {"values from C0h on come as runs", 2, 1, {0xC1, 0xC0, 0xC1, 0xFF}, {0xC0, 0xFF}},
        {"a run past the line end is dropped; the next line starts afresh",
         4,
         2,
         {0xC6, 0x05, 0x01, 0x02, 0x03, 0x04},
         {5, 5, 5, 5, 1, 2, 3, 4}},
        {"odd width: the pad byte is decoded, not copied",
         3,
         2,
         {0x01, 0x02, 0x03, 0x3F, 0x04, 0x05, 0x06, 0x3F},
         {1, 2, 3, 4, 5, 6}},
        {"odd width: a run over the pad byte",
         3,
         2,
         {0xC4, 0x09, 0xC2, 0x01, 0xC2, 0x02},
         {9, 9, 9, 1, 1, 2}},
        {"a run of 63 in a line of 2", 2, 2, {0xFF, 0x0A, 0xC2, 0x0B}, {10, 10, 11, 11}},
        {"odd width with an odd BytesPerLine, as ImageMagick and netpbm write",
         3,
         2,
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
         {1, 2, 3, 4, 5, 6},
         3},
        {"BytesPerLine with pad bytes beyond the even width",
         3,
         2,
         {0x01, 0x02, 0x03, 0x3F, 0x3F, 0x3F, 0x04, 0x05, 0x06, 0x3F, 0x3F, 0x3F},
         {1, 2, 3, 4, 5, 6},
         6},
        {"BytesPerLine below the width: the even width",
         3,
         2,
         {0x01, 0x02, 0x03, 0x3F, 0x04, 0x05, 0x06, 0x3F},
         {1, 2, 3, 4, 5, 6},
         1},
        {"BytesPerLine 0: the even width",
         3,
         2,
         {0x01, 0x02, 0x03, 0x3F, 0x04, 0x05, 0x06, 0x3F},
         {1, 2, 3, 4, 5, 6},
         0},
        // The marker 0Ch in front of the palette lies before the reader's
        // limit, so it is the next code; after it come zeros.
        {"data shorter than the header promises decodes as 0",
         4,
         2,
         {0xC3, 0x06},
         {6, 6, 6, 12, 0, 0, 0, 0}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decode(dir.path(), c.width, c.height, c.data, c.bytes_per_line), c.want);
    }
}

TEST(LoadPcx, DecodesWholePicturesOfOddAndEvenWidthRowByRow) {
    TempDir dir;
    for (int width : {319, 320, 1, 2, 255}) {
        SCOPED_TRACE(width);
        const int height = width == 1 ? 3 : 200;
        Picture(width, height).Write(dir / "p.pcx");
        FreshRun run;
        // Dest gets one byte more than the picture. LoadPcx is given a span without it, and it
        // must still be EEh at the end; for odd widths this shows that the last row's pad byte is
        // not copied out.
        std::vector<std::uint8_t> dest(std::size_t(width) * height + 1, 0xEE);
        ASSERT_EQ(run.pc.RunToHalt([&] {
            pcx::LoadPcx({dest.data(), dest.size() - 1}, PString((dir / "p.pcx").string()));
        }),
                  -1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(dest[std::size_t(y) * width + x], std::uint8_t(x + 3 * y))
                    << x << "," << y;
        EXPECT_EQ(dest.back(), 0xEE);
        EXPECT_EQ(run.pc.runtime.blocks_in_use(), 0u) << "the read buffer is released";
        EXPECT_FALSE(bufread::state.BufFile.is_open());
    }
}

TEST(LoadPcx, DecodesTheSameWhateverTheFillSize) {
    // Noise with runs of every length, so that codes fall across fill
    // boundaries at every offset: a run's count byte as the last of one
    // fill and its value as the first of the next, among others.
    const int width = 257, height = 255;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < pixels.size();) {
        // The generator works on unsigned 32-bit numbers, whose overflow wraps by definition, so
        // each run of the test sees the same picture.
        seed = seed * 1103515245u + 12345u;
        // About one value in five is repeated 1 to 70 times. A run code holds at most 63, so the
        // longer runs need more than one code.
        std::size_t n = (seed >> 16) % 5 == 0 ? (seed >> 8) % 70 + 1 : 1;
        auto v = std::uint8_t(seed >> 24);
        for (std::size_t k = 0; k < n && i < pixels.size(); ++k)
            pixels[i++] = v;
    }
    TempDir dir;
    PcxBuilder b(width, height);
    b.EncodeImage(pixels, width, height).Palette(PcxBuilder::RampPalette()).Write(dir / "n.pcx");
    // Free memory sets the fill size: 256 is the smallest the reader accepts, and 257 and 258 move
    // each later boundary by a byte or two. The largest value leaves the cap of 65535 bytes a fill
    // in force.
    for (std::uint32_t free : {256u, 257u, 258u, 301u, 4096u, 65535u, 560000u}) {
        SCOPED_TRACE(free);
        testing::TestPcOptions options;
        options.machine.memory_bytes = free;
        TestPc pc(options);
        errors::Init();
        bufread::Reset();
        std::vector<std::uint8_t> dest(pixels.size());
        ASSERT_EQ(pc.RunToHalt([&] { pcx::LoadPcx(dest, PString((dir / "n.pcx").string())); }), -1);
        ASSERT_EQ(dest, pixels);
        // One byte is enough here to show that the palette is still found after fills of this
        // size; the full comparison is made in other tests.
        EXPECT_EQ(pc.machine.vga().dac()[300], PcxBuilder::RampPalette()[300] >> 2);
    }
}

// The plain decoding loop, one code at a time, over the bytes between the
// header and the last 768: the oracle for the decoder's fast path.
std::vector<std::uint8_t> DecodeOneCodeAtATime(const std::vector<std::uint8_t>& file,
                                               std::uint32_t width, std::uint32_t height,
                                               std::uint32_t line_len) {
    // The limit is signed because a file of fewer than 768 bytes makes it negative; next() then
    // gives 0 from the start.
    const std::int64_t limit = std::int64_t(file.size()) - 768;
    std::size_t at = 128;
    auto next = [&]() -> std::uint8_t {
        return std::int64_t(at) < limit ? file[at++] : std::uint8_t(0);
    };
    // A code is only begun while pos is below line_len, and a run adds at most 63, so the last
    // write ends at line_len + 62 and the 63 spare bytes are enough. The line is not cleared
    // between rows: each row overwrites at least line_len bytes, and line_len is no smaller than
    // the width.
    std::vector<std::uint8_t> line(line_len + 63), out;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint32_t pos = 0;
        // What a run writes beyond line_len is dropped, since pos starts at 0 again for the next
        // row. Runs of length 0 do not advance pos, but the loop still ends: behind the limit
        // next() gives 0, a literal that moves pos by one.
        do {
            std::uint8_t c = next();
            if (c >= 0xC0) {
                std::uint32_t n = c & 0x3Fu;
                std::uint8_t v = next();
                std::fill_n(line.begin() + pos, n, v);
                pos += n;
            } else {
                line[pos++] = c;
            }
        } while (pos < line_len);
        out.insert(out.end(), line.begin(), line.begin() + width);
    }
    return out;
}

TEST(LoadPcx, MalformedDataDecodesAsTheOneCodeAtATimeLoopDecodesIt) {
    // Random codes with many runs (of length 0 too) that cross line ends,
    // data too short or too long for the header, odd BytesPerLine values,
    // and small fills so that codes straddle fill boundaries.
    TempDir dir;
    // The fixed seed makes a failing case repeatable; its number and sizes are in the trace
    // message.
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 400; ++iter) {
        const std::uint32_t width = 1 + rng() % 40, height = 1 + rng() % 30;
        const std::uint32_t even = (width + 1) & ~1u;
        // One case in three takes a BytesPerLine from 0 to 49, which may be odd, zero or below the
        // width; the others use the even width.
        const std::uint32_t bytes_per_line = rng() % 3 == 0 ? rng() % 50 : even;
        // The oracle has to follow the reader's rule for the line length. Width 3 has the even
        // width 4, so BytesPerLine 1 gives 4, 3 gives 3 and 6 gives 6.
        const std::uint32_t line_len = bytes_per_line >= width ? bytes_per_line : even;
        // The length runs from 0 to 2 * width * height + 9, so some files end long before the
        // picture is full and others carry data that is not used.
        std::vector<std::uint8_t> data(rng() % (2 * width * height + 10));
        for (auto& b : data)
            b = rng() % 3 == 0 ? std::uint8_t(0xC0 | rng() % 64) : std::uint8_t(rng());
        std::vector<std::uint8_t> rgb(768);
        for (auto& b : rgb)
            b = std::uint8_t(rng());
        // Braces are needed: with parentheses, the line would declare a function with parameters
        // named width and height.
        PcxBuilder b{int(width), int(height)};
        b.BytesPerLine(int(bytes_per_line)).Data(data).Palette(rgb, rng() % 2 == 0);
        b.Write(dir / "r.pcx");
        const std::vector<std::uint8_t> file = b.Bytes();
        // This gives 256 to 555 bytes. Even a file without image data has 128 + 768 = 896 bytes,
        // so the free memory, not the file size, decides the fill size in these cases.
        const std::uint32_t free = 256 + rng() % 300;
        SCOPED_TRACE(::testing::Message()
                     << "case " << iter << ": " << width << "x" << height << ", BytesPerLine "
                     << bytes_per_line << ", free " << free);

        testing::TestPcOptions options;
        options.machine.memory_bytes = free;
        TestPc pc(options);
        errors::Init();
        bufread::Reset();
        std::vector<std::uint8_t> dest(std::size_t(width) * height, 0xEE);
        ASSERT_EQ(pc.RunToHalt([&] { pcx::LoadPcx(dest, PString((dir / "r.pcx").string())); }), -1);
        ASSERT_EQ(dest, DecodeOneCodeAtATime(file, width, height, line_len));
        const auto& dac = pc.machine.vga().dac();
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(dac[i], rgb[i] >> 2) << "palette byte " << i;
    }
}

TEST(LoadPcx, LinesBehindTheEndOfTheDataAreZeros) {
    // 1 x 65535 with 16128 bytes a line and one run of data: the rest of the
    // picture is zeros. (Found by the fuzz target, which timed out decoding
    // a billion zeros; the same picture now comes at once.)
    TempDir dir;
    // The header asks for 65535 * 16128 = 1056948480 decoded bytes. The run's three bytes and the
    // marker all fall into the first line, of which one byte is a pixel, so Dest[0] is 5 and the
    // other 65534 pixels are 0.
    PcxBuilder(1, 65535)
        .BytesPerLine(16128)
        .Run(3, 5)
        .Palette(PcxBuilder::RampPalette())
        .Write(dir / "tall.pcx");
    FreshRun run;
    std::vector<std::uint8_t> dest(65535, 0xEE);
    ASSERT_EQ(run.pc.RunToHalt([&] { pcx::LoadPcx(dest, PString((dir / "tall.pcx").string())); }),
              -1);
    EXPECT_EQ(dest[0], 5);
    EXPECT_EQ(std::count(dest.begin() + 1, dest.end(), 0), 65534);
    // The palette must still be loaded when the rest of the picture is filled in without decoding.
    EXPECT_EQ(run.pc.machine.vga().dac()[767], PcxBuilder::RampPalette()[767] >> 2);
}

// The palette is located from the end of the file alone, so neither a gap nor a missing marker
// matters. The gap of 70000 bytes is longer than the largest fill of 65535, so the palette cannot
// have come in with the image data.
TEST(LoadPcx, ThePaletteComesFromTheLast768BytesScaledToSixBits) {
    struct Case {
        const char* what;
        std::size_t gap;  // bytes between the image data and the marker
        bool marker;
    } cases[] = {
        {"marker right behind the data", 0, true},
        {"20 bytes between the data and the marker", 20, true},
        {"no marker", 0, false},
        {"more than a fill of extra data", 70000, true},
    };
    std::vector<std::uint8_t> rgb = PcxBuilder::RampPalette();
    // These values show that the scaling drops the low two bits and does not round: 255 becomes
    // 63, 4 becomes 1 and 3 becomes 0.
    rgb[0] = 255, rgb[1] = 4, rgb[2] = 3;
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcxBuilder b = Picture(320, 200);
        b.Gap(c.gap, 0x77).Palette(rgb, c.marker).Write(dir / "p.pcx");
        FreshRun run;
        std::vector<std::uint8_t> dest(64000);
        ASSERT_EQ(run.pc.RunToHalt([&] { pcx::LoadPcx(dest, PString((dir / "p.pcx").string())); }),
                  -1);
        const auto& dac = run.pc.machine.vga().dac();
        EXPECT_EQ(dac[0], 63);
        EXPECT_EQ(dac[1], 1);
        EXPECT_EQ(dac[2], 0);
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(dac[i], rgb[i] >> 2) << "byte " << i;
        EXPECT_EQ(dest[319 + 320 * 199], std::uint8_t(319 + 3 * 199));
    }
}

// The probe needs the 128 header bytes and no more, while the load also needs 768 bytes behind
// them for the palette. A file of 128 + 768 bytes has no image data and still loads. One cut
// inside its palette loads too, because its last 768 bytes, now starting one byte earlier, are
// taken as the palette.
TEST(PcxReader, ShortFilesEndInRunTimeError100) {
    PcxBuilder b = Picture(32, 8);
    const std::size_t full = b.Bytes().size();
    struct Case {
        const char* what;
        std::size_t length;
        bool probe_fails;
        bool load_fails;
    } cases[] = {
        {"an empty file", 0, true, true},
        {"a header of 127 bytes", 127, true, true},
        {"a header alone", 128, false, true},
        {"the header and 767 bytes", 128 + 767, false, true},
        {"the header and 768 bytes", 128 + 768, false, false},
        {"cut inside the palette", full - 1, false, false},
        {"whole", full, false, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcxBuilder::Write(dir / "s.pcx", b.Truncated(c.length));
        const PString name((dir / "s.pcx").string());
        {
            // Probe and load each get their own run. The block ends the first PC before the second
            // is built, so a halt in the probe does not touch the load.
            FreshRun run;
            std::uint16_t w, h;
            std::uint8_t bits;
            EXPECT_EQ(run.pc.RunToHalt([&] { pcx::ReadPcxSize(name, w, h, bits); }),
                      c.probe_fails ? 100 : -1);
            if (c.probe_fails) {
                EXPECT_THAT(run.pc.output, StartsWith("Runtime error 100 at "));
            }
        }
        {
            FreshRun run;
            std::vector<std::uint8_t> dest(32 * 8);
            EXPECT_EQ(run.pc.RunToHalt([&] { pcx::LoadPcx(dest, name); }), c.load_fails ? 100 : -1);
            if (c.load_fails) {
                EXPECT_THAT(run.pc.output, StartsWith("Runtime error 100 at "));
            }
        }
    }
}

// The halt code tells the cases apart: 2 when the file is missing from an existing directory, 3
// when the directory itself is missing. The third row shows the name after its extension was
// added, cut at 68 characters, so the temporary path must be short enough for the closing quote to
// appear.
TEST(PcxReader, AMissingFileIsReportedWithItsCompletedNameAndCode) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string context;
        int code;
    } cases[] = {
        {(dir / "PHOTO").string(), "chargement d'une image PCX", 2},
        {(dir / "no" / "PHOTO").string(), "chargement d'une image PCX", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshRun run;
        std::vector<std::uint8_t> dest(64000);
        EXPECT_EQ(run.pc.RunToHalt([&] { pcx::LoadPcx(dest, PString(c.name)); }), c.code);
        EXPECT_THAT(run.pc.Row(0), StartsWith("Erreur lors de " + c.context + " :"));
        EXPECT_THAT(run.pc.Row(2), StartsWith("(fichier:'" + c.name + ".pcx')"));
    }
    FreshRun run;
    std::uint16_t w, h;
    std::uint8_t bits;
    EXPECT_EQ(
        run.pc.RunToHalt([&] { pcx::ReadPcxSize(PString((dir / "PHOTO").string()), w, h, bits); }),
        2);
    // The probe and the load give different contexts, so the first row tells which of them failed
    // to open the file.
    EXPECT_THAT(run.pc.Row(0),
                StartsWith("Erreur lors de la lecture des dimensions d'une image PCX :"));
    EXPECT_THAT(run.pc.Row(1), StartsWith("\xC0> Fichier introuvable."));
}

TEST(LoadPcx, TooLittleMemoryForTheReadBufferIsReported) {
    TempDir dir;
    Picture(320, 200).Write(dir / "p.pcx");
    testing::TestPcOptions options;
    // 200 bytes are below the read buffer's minimum of 256, and the report gives the difference,
    // 56. The shortage ends the load with code 1, as a refused header does.
    options.machine.memory_bytes = 200;
    TestPc pc(options);
    errors::Init();
    bufread::Reset();
    std::vector<std::uint8_t> dest(64000);
    EXPECT_EQ(pc.RunToHalt([&] { pcx::LoadPcx(dest, PString((dir / "p.pcx").string())); }), 1);
    EXPECT_THAT(pc.Row(2), StartsWith("(manque:56 octets)"));
}

}  // namespace
}  // namespace vague
