// Reading console fonts: PSF versions 1 and 2, their Unicode tables, gzip,
// and the two fonts the hosts use.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/pixels/console_font.h"
#include "support/test_pc.h"

namespace vague::host {
namespace {

// A PSF1 font of 256 glyphs of `height` lines; glyph g is filled with the
// byte g. `table`: per glyph its characters (the table is written when not
// empty).
std::string Psf1(int height, const std::vector<std::vector<char16_t>>& table = {}) {
    std::string out = {'\x36', '\x04', char(table.empty() ? 0 : 2), char(height)};
    for (int g = 0; g < 256; ++g)
        out += std::string(std::size_t(height), char(g));
    if (!table.empty()) {
        for (int g = 0; g < 256; ++g) {
            if (g < int(table.size())) {
                for (char16_t c : table[g]) {
                    out += char(c & 0xFF);
                    out += char(c >> 8);
                }
            }
            out += "\xFF\xFF";
        }
    }
    return out;
}

void Put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// A PSF2 header for `count` glyphs of width x height with the given glyph size.
std::string Psf2Header(std::uint32_t count, std::uint32_t width, std::uint32_t height,
                       std::uint32_t glyph_bytes, std::uint32_t flags = 0,
                       std::uint32_t header_size = 32) {
    std::string s;
    Put32(s, 0x864AB572);
    Put32(s, 0);
    Put32(s, header_size);
    Put32(s, flags);
    Put32(s, count);
    Put32(s, glyph_bytes);
    Put32(s, height);
    Put32(s, width);
    return s;
}

// The identity table of code page 437 for a PSF1 font, with glyph `from`
// and glyph `to` swapped in the table (not in the bitmaps).
std::vector<std::vector<char16_t>> Cp437Table() {
    std::vector<std::vector<char16_t>> t(256);
    for (int g = 1; g < 256; ++g)
        t[g] = {char16_t(cp437::kGlyphToUnicode[g])};
    return t;
}

TEST(ConsoleFont, ParsesBothVersionsAndTheirTables) {
    std::string error;
    auto v1 = ParsePsf(Psf1(16, Cp437Table()), "v1", error);
    ASSERT_TRUE(v1) << error;
    EXPECT_EQ(v1->height, 16);
    EXPECT_EQ(v1->glyph_count, 256);
    EXPECT_EQ(v1->Glyph(0x41)[15], 0x41);
    ASSERT_EQ(v1->unicode.size(), 256u);
    EXPECT_EQ(v1->unicode[0x82], std::vector<char32_t>{U'é'});

    // PSF2, 9 dots wide (two bytes a line), with a UTF-8 table in which glyph
    // 1 also draws a sequence that must not count as a character of its own.
    std::string v2data = Psf2Header(2, 9, 2, 4, 1);
    v2data += std::string("\x01\x80\x02\x00", 4) + std::string("\x03\x00\x04\x80", 4);
    v2data += "A\xFF";
    v2data +=
        "\xC3\xA9\xFE"
        "e\xCC\x81\xFF";  // é, then the sequence e + combining acute
    auto v2 = ParsePsf(v2data, "v2", error);
    ASSERT_TRUE(v2) << error;
    EXPECT_EQ(v2->width, 9);
    EXPECT_EQ(v2->bytes_per_row, 2);
    EXPECT_EQ(v2->Glyph(1)[2], 0x04);
    EXPECT_EQ(v2->unicode[0], std::vector<char32_t>{U'A'});
    EXPECT_EQ(v2->unicode[1], std::vector<char32_t>{U'é'});
}

TEST(ConsoleFont, RejectsDamagedFilesWithAMessageNamingThem) {
    struct Case {
        const char* name;
        std::string data;
        const char* message_part;
    };
    std::string good_v1 = Psf1(8, Cp437Table());
    const Case cases[] = {
        {"empty file", "", "not a PSF"},
        {"wrong magic", "\x36\x05\x00\x08" + std::string(2048, '\0'), "not a PSF"},
        {"glyphs cut short", Psf1(8).substr(0, 1000), "truncated"},
        {"height 0", std::string("\x36\x04\x00\x00", 4), "height 0"},
        {"Unicode table cut short", good_v1.substr(0, good_v1.size() - 100), "Unicode table"},
        {"PSF2 glyph size that does not match", Psf2Header(256, 8, 16, 15) + std::string(4000, 0),
         "glyph size"},
        {"PSF2 header size past the end", Psf2Header(1, 8, 8, 8, 0, 4096) + std::string(8, 0),
         "header size"},
        {"PSF2 with an absurd glyph count", Psf2Header(0x7FFFFFFF, 8, 8, 8), "implausible"},
        {"PSF2 bad UTF-8 in the table", Psf2Header(1, 8, 1, 1, 1) + std::string("\x00\xC3\xFF", 3),
         "UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ParsePsf(c.data, "broken.psf", error));
        EXPECT_NE(error.find("broken.psf"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

TEST(ConsoleFont, TakesGlyphsInCodePage437OrderThroughTheTable) {
    // A font whose table puts é at glyph 5 and the smiley at glyph 0x82.
    auto table = Cp437Table();
    std::swap(table[5], table[0x82]);
    std::string error;
    auto psf = ParsePsf(Psf1(16, table), "shuffled", error);
    ASSERT_TRUE(psf) << error;
    auto font = ToCp437(*psf, "shuffled", error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->Glyph(0x82)[0], 5);     // é from glyph 5
    EXPECT_EQ(font->Glyph(0x05)[0], 0x82);  // U+2663 from glyph 0x82
    EXPECT_EQ(font->Glyph(0x41)[0], 0x41);
    EXPECT_EQ(font->Glyph(0x00)[0], 0);  // 00h is a blank

    // A font that lacks a character of code page 437.
    table[0xE9].clear();  // Θ
    psf = ParsePsf(Psf1(16, table), "partial", error);
    ASSERT_TRUE(psf);
    EXPECT_FALSE(ToCp437(*psf, "partial", error));
    EXPECT_NE(error.find("U+0398"), std::string::npos) << error;

    // Without a table the file's order is taken as it is; a font of another
    // width is refused.
    psf = ParsePsf(Psf1(8), "plain", error);
    ASSERT_TRUE(psf);
    font = ToCp437(*psf, "plain", error);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->Glyph(0x82)[7], 0x82);
    auto wide = ParsePsf(Psf2Header(256, 9, 1, 2) + std::string(512, 0), "wide", error);
    ASSERT_TRUE(wide) << error;
    EXPECT_FALSE(ToCp437(*wide, "wide", error));
}

class FontDir : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vague-fonts-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void WriteGzip(const std::string& name, const std::string& data) {
        gzFile f = gzopen((dir_ / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(gzwrite(f, data.data(), unsigned(data.size())), int(data.size()));
        gzclose(f);
    }
    std::filesystem::path dir_;
};

TEST_F(FontDir, ReadsGzippedFontsAndNamesTheMissingOne) {
    WriteGzip("default8x16.psf.gz", Psf1(16, Cp437Table()));
    std::string error;
    auto font = LoadTextFont({"/nonexistent-folder", dir_.string()}, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->height, 16);
    EXPECT_EQ(font->Glyph(0xDB)[3], 0xDB);

    std::filesystem::remove(dir_ / "default8x16.psf.gz");
    EXPECT_FALSE(LoadTextFont({dir_.string()}, error));
    EXPECT_NE(error.find("default8x16.psf.gz"), std::string::npos) << error;
    EXPECT_NE(error.find("console-data"), std::string::npos) << error;

    // A text font of the wrong height.
    WriteGzip("default8x16.psf.gz", Psf1(14, Cp437Table()));
    EXPECT_FALSE(LoadTextFont({dir_.string()}, error));
    EXPECT_NE(error.find("14 lines"), std::string::npos) << error;
}

TEST_F(FontDir, TakesAnUncompressedFontWhereTheCompressedOneIsMissing) {
    std::string error;
    { std::ofstream(dir_ / "default8x16.psf", std::ios::binary) << Psf1(16, Cp437Table()); }
    auto font = LoadTextFont({dir_.string()}, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->Glyph(0xDB)[3], 0xDB);
    // The compressed one, where both are, and in an earlier folder first.
    WriteGzip("default8x16.psf.gz", Psf1(14, Cp437Table()));
    EXPECT_FALSE(LoadTextFont({dir_.string()}, error));
    EXPECT_NE(error.find("14 lines"), std::string::npos) << error;
}

TEST_F(FontDir, RomFontTakesTheThreeCodePage865PlacesFromTheLatin1Font) {
    WriteGzip("cp865-8x8.psf.gz", Psf1(8));
    // A Latin-1 font with a table: the cent sign at glyph 0xA2, yen at 0xA5,
    // the right guillemet at 0xBB, as in ISO 8859-1.
    std::vector<std::vector<char16_t>> latin(256);
    for (int g = 0x20; g < 256; ++g)
        latin[g] = {char16_t(g)};
    WriteGzip("lat1-08.psf.gz", Psf1(8, latin));
    std::string error;
    auto font = LoadRomFont8({dir_.string()}, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->Glyph(0x9B)[0], 0xA2);
    EXPECT_EQ(font->Glyph(0x9D)[0], 0xA5);
    EXPECT_EQ(font->Glyph(0xAF)[0], 0xBB);
    EXPECT_EQ(font->Glyph(0x9C)[0], 0x9C);  // the pound sign is the same in both
}

// The fonts of the installed console-data package.
TEST(InstalledConsoleFonts, TextAndRomFontsHoldRealCp437Glyphs) {
    std::string error;
    auto text = LoadTextFont(ConsoleFontDirs(), error);
    if (!text)
        GTEST_SKIP() << "no installed console fonts: " << error;
    auto rom = LoadRomFont8(ConsoleFontDirs(), error);
    ASSERT_TRUE(rom) << error;
    struct Case {
        const Cp437Font* font;
        const char* name;
    };
    for (const Case& c : {Case{&*text, "8x16"}, Case{&*rom, "8x8"}}) {
        SCOPED_TRACE(c.name);
        auto lit = [&](std::uint8_t ch) {
            int n = 0;
            for (int y = 0; y < c.font->height; ++y)
                n += __builtin_popcount(c.font->Glyph(ch)[y]);
            return n;
        };
        EXPECT_EQ(lit(0x00), 0);
        EXPECT_EQ(lit(0x20), 0);
        EXPECT_EQ(lit(0xDB), 8 * c.font->height);  // the full block
        EXPECT_GT(lit('A'), 10);
        EXPECT_GT(lit(0x82), 10);  // é
        // The horizontal line reaches the cell's right edge: the ninth
        // column of text mode repeats it.
        bool right_edge = false;
        for (int y = 0; y < c.font->height; ++y)
            right_edge = right_edge || (c.font->Glyph(0xC4)[y] & 1);
        EXPECT_TRUE(right_edge);
    }
    // The cent sign of code page 437 stands where code page 865 has o with a
    // stroke.
    auto raw865 = LoadConsoleFont(ConsoleFontDirs(), "cp865-8x8.psf.gz", error);
    ASSERT_TRUE(raw865) << error;
    EXPECT_NE(0, std::memcmp(raw865->Glyph(0x9B), rom->Glyph(0x9B), 8));
    EXPECT_EQ(0, std::memcmp(raw865->Glyph(0x9C), rom->Glyph(0x9C), 8));

    testing::TestPc pc;
    ASSERT_TRUE(InstallRomFont8(pc.machine, error)) << error;
    EXPECT_EQ(0, std::memcmp(pc.machine.At(mem::kFont8), rom->glyphs.data(), 2048));
}

}  // namespace
}  // namespace vague::host
