// The converting disk: what the program reads when it opens a file. Its own
// PCX and files that are no picture read as they are, byte for byte; a
// picture of another format reads as the converter's PCX, converted once
// however often it is opened and again when the file changes; a picture the
// converter refuses reads as it is and keeps the reason.
#include "convert/disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/pcx_builder.h"
#include "support/temp_dir.h"

namespace vague::convert {
namespace {

using testing::PcxBuilder;
using testing::TempDir;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The stream is a temporary, so it is flushed and closed when the statement ends, and a later open
// sees the whole file. Truncating lets a test put a shorter picture under a name already used.
void WriteAll(const fs::path& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A P6 picture of a few thousand colours, so that the converter resamples.
Bytes Ppm(int width, int height, int seed = 0) {
    // A P6 header is text: the magic, width and height, then the largest sample value. A single
    // whitespace byte ends it and the raw samples follow at once.
    std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes data(head.begin(), head.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            data.push_back(std::uint8_t(x * 255 / width));
            data.push_back(std::uint8_t(y * 255 / height));
            // The seed shifts only the blue samples, so two seeds give pictures of equal size and
            // different content.
            data.push_back(std::uint8_t((x + y + seed) % 256));
        }
    return data;
}

Bytes ProgramPcx() {
    Bytes pixels(320 * 200);
    // 251 does not divide the width of 320, so neighbouring rows differ: row 1 starts at 320 % 251
    // = 69, and a row read from the wrong offset would not match.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t(i % 251);
    return PcxBuilder().EncodeImage(pixels, 320, 200).Palette(PcxBuilder::RampPalette()).Bytes();
}

// Everything the program reads through `fd`, from where it stands.
std::string ReadFd(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    // Zero at the end of the file and -1 on an error both end the loop, so a descriptor that
    // cannot be read gives an empty string.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, std::size_t(n));
    return out;
}

// What one open gave: whether the disk handed back the very descriptor it was passed, and what
// could be read from the one it returned.
struct Opened {
    bool same_descriptor = false;
    std::string bytes;
};

Opened OpenThrough(ConvertingDisk& disk, const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // EXPECT, not ASSERT, because the fatal form can only be used in a function returning void.
    EXPECT_GE(fd, 0) << path;
    int got = disk.Open(fd, path.string());
    // Reading starts at the descriptor's current position, so if the disk had looked at the file's
    // head and left the offset there, the missing bytes would show in the comparison.
    Opened opened{got == fd, ReadFd(got)};
    ::close(got);
    return opened;
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. Stream buffer iterators also keep whitespace bytes, which formatted reading
    // would skip.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running. The header test further down uses
        // plain TEST, so it runs even without a converter.
        if (!ConverterAvailable())
            GTEST_SKIP() << "this build has no converter";
    }
    ConvertingDisk MakeDisk(ConvertSettings settings = {}) {
        // The callback holds a pointer to the fixture, so the disk must not outlive the test.
        // Disks made in one test all append to the same notes.
        return ConvertingDisk(settings, [this](const std::string& line) { notes.push_back(line); });
    }
    TempDir dir;
    std::vector<std::string> notes;
};

// Most cases change one header field of a builder whose defaults are accepted, so a failure points
// at that field. Eight planes of 1 bit pass because they also make 8 bits a pixel.
TEST(ProgramPcxTest, OnlyTheHeaderTheProgramLoadsIsLeftAsItIs) {
    struct Case {
        const char* what;
        PcxBuilder builder;
        bool program;
    };
    const Case cases[] = {
        {"320x200, 8 bits in one plane", PcxBuilder(), true},
        {"320x200, 8 bits as 1 bit in 8 planes", PcxBuilder().BitsPerPixel(1).NPlanes(8), true},
        {"640x480", PcxBuilder(640, 480), false},
        {"320x240", PcxBuilder(320, 240), false},
        {"4 bits", PcxBuilder().BitsPerPixel(4), false},
        {"24 bits in 3 planes", PcxBuilder().NPlanes(3), false},
        {"version 3", PcxBuilder().Version(3), false},
        {"not run-length encoded", PcxBuilder().Encoding(0), false},
        {"not a ZSoft file", PcxBuilder().Manufacturer(11), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.builder.Bytes();
        EXPECT_EQ(IsProgramPcx(bytes), c.program);
    }
    Bytes cut = ProgramPcx();
    // A PCX header is 128 bytes. The file was valid before the cut, so only the missing byte can
    // cause the refusal.
    cut.resize(127);
    EXPECT_FALSE(IsProgramPcx(cut)) << "a header cut short";
}

TEST_F(DiskTest, TheProgramsPcxAndFilesThatAreNoPictureReadAsTheyAre) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::string text = "not a picture at all\n";
    const Case cases[] = {
        {"sample.pcx", ProgramPcx()},
        {"notes.txt", Bytes(text.begin(), text.end())},
        {"empty.jpg", {}},
        // An Amiga picture: known, but not one the converter reads.
        {"art.iff", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'}},
    };
    ConvertingDisk disk = MakeDisk();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(dir / c.name, c.bytes);
        Opened opened = OpenThrough(disk, dir / c.name);
        EXPECT_TRUE(opened.same_descriptor);
        EXPECT_EQ(opened.bytes, FileBytes(dir / c.name));
        // An empty reason separates a file left alone from a picture the converter refused.
        EXPECT_EQ(disk.Reason((dir / c.name).string()), "");
    }
    EXPECT_TRUE(notes.empty());
}

TEST_F(DiskTest, APictureOfAnotherFormatReadsAsTheConvertersPcxConvertedOnce) {
    const Bytes ppm = Ppm(400, 300);
    WriteAll(dir / "photo.ppm", ppm);
    ConvertSettings settings;
    settings.fit = FitMode::kContain;
    // The expected bytes come from calling the converter directly with the disk's own settings, so
    // the test holds whatever the resampling yields.
    const ConvertResult direct = ConvertPicture(ppm, settings);
    ASSERT_EQ(direct.status, ConvertStatus::kOk) << direct.error;

    ConvertingDisk disk = MakeDisk(settings);
    for (int open = 0; open < 3; ++open) {
        SCOPED_TRACE(open);
        Opened opened = OpenThrough(disk, dir / "photo.ppm");
        EXPECT_FALSE(opened.same_descriptor);
        EXPECT_EQ(opened.bytes, direct.pcx);
        EXPECT_TRUE(
            IsProgramPcx(Bytes(opened.bytes.begin(),
                               opened.bytes.begin() + std::min<size_t>(128, opened.bytes.size()))));
    }
    // Fatal on a mismatch, since the next check reads the first note.
    ASSERT_EQ(notes.size(), 1u) << "one conversion, one line";
    EXPECT_EQ(notes[0], (dir / "photo.ppm").string() +
                            ": 400\u00d7300 PNM (netpbm) shown as 320\u00d7200, contain fit");

    // Another picture under the same name is converted anew.
    WriteAll(dir / "photo.ppm", Ppm(200, 300, 99));
    // The same disk must notice the change: the file shrinks from 360,015 bytes to 180,015.
    Opened changed = OpenThrough(disk, dir / "photo.ppm");
    EXPECT_EQ(changed.bytes, ConvertPicture(Ppm(200, 300, 99), settings).pcx);
    EXPECT_EQ(notes.size(), 2u);
}

TEST_F(DiskTest, APcxOfAnotherSizeIsConverted) {
    // A well-formed PCX with every pixel at index 7; its 64x48 size is what sets it apart from the
    // program's own.
    Bytes pixels(64 * 48, 7);
    Bytes small =
        PcxBuilder(64, 48).EncodeImage(pixels, 64, 48).Palette(PcxBuilder::RampPalette()).Bytes();
    WriteAll(dir / "small.pcx", small);
    ConvertingDisk disk = MakeDisk();
    Opened opened = OpenThrough(disk, dir / "small.pcx");
    EXPECT_FALSE(opened.same_descriptor);
    EXPECT_EQ(opened.bytes, ConvertPicture(small, {}).pcx);
}

TEST_F(DiskTest, APictureTheConverterRefusesReadsAsItIsAndKeepsTheReason) {
    struct Case {
        const char* name;
        Bytes bytes;
        ConvertSettings settings;
        const char* reason_has;
    };
    Bytes cut = Ppm(64, 64);
    // The header survives the cut and still promises 64x64, so the file is recognised but its
    // samples run out: 6,150 bytes remain of 12,301.
    cut.resize(cut.size() / 2);
    ConvertSettings tiny;
    // 64 x 64 is 4,096 pixels, over this limit, so an intact picture is refused for its size
    // alone.
    tiny.max_pixels = 1000;
    const Case cases[] = {
        {"cut.ppm", cut, {}, "damaged"},
        {"big.ppm", Ppm(64, 64), tiny, "pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(dir / c.name, c.bytes);
        ConvertingDisk disk = MakeDisk(c.settings);
        Opened opened = OpenThrough(disk, dir / c.name);
        EXPECT_TRUE(opened.same_descriptor);
        EXPECT_EQ(opened.bytes, FileBytes(dir / c.name));
        EXPECT_NE(disk.Reason((dir / c.name).string()).find(c.reason_has), std::string::npos)
            << disk.Reason((dir / c.name).string());
    }
    EXPECT_TRUE(notes.empty());
}

TEST_F(DiskTest, PreparingConvertsBeforeTheFirstOpen) {
    WriteAll(dir / "photo.ppm", Ppm(120, 90));
    ConvertingDisk disk = MakeDisk();
    disk.Prepare((dir / "photo.ppm").string());
    // A path with no file behind it must add no note, so the count below stays at one.
    disk.Prepare((dir / "missing.png").string());
    EXPECT_EQ(notes.size(), 1u);
    Opened opened = OpenThrough(disk, dir / "photo.ppm");
    EXPECT_FALSE(opened.same_descriptor);
    // Still one note after the open, so the picture came from the earlier conversion.
    EXPECT_EQ(notes.size(), 1u);
}

}  // namespace
}  // namespace vague::convert
