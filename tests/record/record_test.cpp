// The recorder's pieces that need no decoder: the format of a name, the
// options of a recording, the palette kept across DAC changes, the 4:3
// scaling, the delays and the file that is renamed only when complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "app/wave_settings.h"
#include "launch/cli.h"
#include "record/encoder.h"
#include "record/format.h"
#include "record/output.h"
#include "record/palette_map.h"
#include "record/recorder.h"
#include "record/scale.h"
#include "record/timing.h"
#include "support/parse_args.h"
#include "support/temp_dir.h"

namespace vague::record {
namespace {

using vague::testing::ReadFile;
using vague::testing::TempDir;

// The extension is what follows the last dot of the last path component, compared without regard
// to case. So "a/b.c/wave.gif" is a GIF, while "dir.gif/wave" and "wave.gif.txt" have no format. A
// name that is only a dot and letters, as ".gif", has no extension either, and "-" alone means a
// y4m stream.
TEST(RecordFormat, FollowsTheExtensionInAnyCase) {
    struct Case {
        const char* path;
        // Empty when the name gives no known format.
        std::optional<Format> format;
    };
    const Case cases[] = {
        {"wave.png", Format::kApng},      {"WAVE.APNG", Format::kApng},
        {"a/b.c/wave.gif", Format::kGif}, {"-", Format::kY4m},
        {"x.y4m", Format::kY4m},          {"x.Mp4", Format::kMp4},
        {"x.webm", Format::kWebm},        {"x.mkv", Format::kMkv},
        {"wave", std::nullopt},           {"wave.bmp", std::nullopt},
        {".gif", std::nullopt},           {"dir.gif/wave", std::nullopt},
        {"wave.gif.txt", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatOf(c.path), c.format) << c.path;
}

using launch::Display;

// The format table is the one list: --help names every extension, and so
// does the README's table of formats, no more and no fewer.
TEST(RecordFormat, TheHelpAndTheReadmeNameTheFormatsOfTheTable) {
    // "-" is put in by hand: it is a name for FILE but no extension, so the loop over Formats()
    // would not bring it in.
    std::set<std::string> table{"-"};
    for (const FormatInfo& f : Formats()) {
        for (std::string_view e : f.extensions)
            table.insert("." + std::string(e));
    }
    // The help is checked in one direction, from the table to the text. The README below is
    // compared as a set, so there an extra name fails as well as a missing one.
    const std::string help = launch::HelpText();
    for (const std::string& e : table)
        EXPECT_NE(help.find(e), std::string::npos) << e;

    std::istringstream readme(ReadFile(std::string(VAGUE_SOURCE_DIR) + "/README.md"));
    std::set<std::string> listed;
    bool in_table = false;
    // The rows wanted start after the header whose first cell is FILE and end at the first line
    // that does not begin with a bar. Without that stop, in_table would stay true and the rows of
    // later tables would be collected too.
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("| FILE |", 0) == 0) {
            in_table = true;
            continue;
        }
        if (in_table && line.rfind("|", 0) != 0)
            break;
        if (!in_table || line.rfind("|---", 0) == 0)
            continue;
        // The first cell alone, without its bars: in "| `.gif` | ..." the second bar is at 9, so 8
        // characters are taken from 1. It needs a variable of its own because the regex iterators
        // point into the string while the loop runs.
        std::string first = line.substr(1, line.find('|', 1) - 1);
        std::regex name("`(-|\\.[a-z0-9]+)`");
        // One cell may hold several names, each in backquotes; group 1 is the name without them.
        // Other words in the cell do not match and are passed over.
        for (std::sregex_iterator m(first.begin(), first.end(), name), end; m != end; ++m)
            listed.insert((*m)[1]);
    }
    EXPECT_EQ(listed, table);
}

launch::ParseResult Parse(std::vector<std::string> args) {
    // Within namespace vague, the plain name testing finds vague::testing before GoogleTest's
    // ::testing.
    return testing::ParseArgs(std::move(args));
}

// The keys --wave and --loop type before the script, as names.
std::vector<std::string> KeyNames(const host::KeyScript& script) {
    // The result keeps the order of the script. A wait becomes "wait:" and its refreshes, so
    // callers read the number from position 5 on.
    std::vector<std::string> names;
    for (const host::KeyToken& t : script.tokens) {
        if (t.kind == host::KeyToken::Kind::kWait) {
            names.push_back("wait:" + std::to_string(t.refreshes));
            continue;
        }
        // A key outside these six adds no name. The size of the result is therefore the number of
        // tokens only for scripts made of these keys and waits, as the ones in this test are.
        for (const char* name : {"Enter", "Left", "Right", "Up", "Down", "Esc"}) {
            if (t.kind == host::KeyToken::Kind::kKey && t.key == *host::KeyByName(name))
                names.push_back(name);
        }
    }
    return names;
}

// The wave starts at amplitude 30, frequency 2. Left and Right move the amplitude by 5, Down and
// Up the frequency by 1. For 315,20 that is (315 - 30) / 5 = 57 Rights and 20 - 2 = 18 Ups; for
// 0,1 it is 30 / 5 = 6 Lefts and one Down.
TEST(RecordOptions, WaveTypesTheArrowsFromTheStartingSettings) {
    struct Case {
        std::vector<std::string> args;
        int amplitude, frequency;
        std::size_t rights, lefts, ups, downs;
    };
    const Case cases[] = {
        {{"--wave=30,2"}, 30, 2, 0, 0, 0, 0},
        {{"--wave=0,1"}, 0, 1, 0, 6, 0, 1},
        {{"--wave=315,20"}, 315, 20, 57, 0, 18, 0},
        // 315 + 5 stops at 319.
        {{"--wave=319,2"}, 319, 2, 58, 0, 0, 0},
    };
    for (const Case& c : cases) {
        launch::ParseResult r = Parse(c.args);
        ASSERT_EQ(r.error, "") << c.args[0];
        ASSERT_TRUE(r.options.record.wave);
        EXPECT_EQ(r.options.record.wave->amplitude, c.amplitude);
        EXPECT_EQ(r.options.record.wave->frequency, c.frequency);
        // The keys are there although no --keys was given: --wave alone makes a script.
        std::vector<std::string> names = KeyNames(*r.options.keys);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), "Enter") << "the start key comes first";
        auto count = [&](const char* n) {
            return std::size_t(std::count(names.begin(), names.end(), n));
        };
        EXPECT_EQ(count("Right"), c.rights) << c.args[0];
        EXPECT_EQ(count("Left"), c.lefts) << c.args[0];
        EXPECT_EQ(count("Up"), c.ups) << c.args[0];
        EXPECT_EQ(count("Down"), c.downs) << c.args[0];
        // With no script from the user, each key typed here counts as a loop key: Enter and the
        // arrows, so 1 for 30,2 and 1 + 57 + 18 = 76 for 315,20. The next test shows that the
        // user's own keys are not counted.
        EXPECT_EQ(r.options.record.loop_keys, names.size());
    }
}

TEST(RecordOptions, LoopIsHeadlessAndOutlastsOnePeriod) {
    launch::ParseResult r = Parse({"--record=wave.gif", "--loop", "--keys=Esc", "photo.pcx"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.display, Display::kHeadless);
    EXPECT_EQ(r.options.record.format, Format::kGif);
    std::vector<std::string> names = KeyNames(*r.options.keys);
    // At least Enter, the user's Esc and the closing wait; the indexing below relies on it.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "Enter");
    EXPECT_EQ(names[1], "Esc") << "the user's keys follow the start key";
    EXPECT_EQ(names.back().rfind("wait:", 0), 0u);
    // 256 refreshes is the longest period in the WavePeriod test, so a wait above it covers a full
    // repeat. substr(5) drops "wait:".
    EXPECT_GT(std::stoull(names.back().substr(5)), 256u);
    // Only Enter comes before the user's script here. Esc and the wait stand in the script but are
    // left out of loop_keys.
    EXPECT_EQ(r.options.record.loop_keys, 1u);
}

TEST(RecordOptions, RefusedCombinations) {
    struct Case {
        std::vector<std::string> args;
        // A part of the message, not all of it. An accepted command line has an empty error, in
        // which no such part is found, so it fails the case as well.
        const char* words;
    };
    // Several cases sit just outside a limit whose inner side is accepted in the next test or the
    // one before: 3601 seconds against 3600, and amplitude 320 against 319. An amplitude of 32 is
    // refused because steps of 5 from 30 pass from 30 to 35 and never stop there.
    const Case cases[] = {
        {{"--record=x.bmp"}, "bad value 'x.bmp' for --record"},
        {{"--record="}, "needs a file"},
        {{"--record"}, "needs a file"},
        {{"--loop"}, "--loop is for a recording: give --record=FILE"},
        {{"--record-size=native"}, "--record-size is for a recording: give --record=FILE"},
        {{"--record=x.gif", "--loop", "--display=terminal"}, "headless"},
        {{"--record=x.mp4", "--record-size=641x480"}, "even sides"},
        {{"--record=x.webm", "--record-size=640x481"}, "even sides"},
        {{"--duration=3"}, "give --record=FILE"},
        {{"--max-size=1M"}, "give --record=FILE"},
        {{"--record=x.y4m", "--max-size=1M"}, "y4m stream"},
        {{"--record=-", "--max-size=1M"}, "y4m stream"},
        {{"--record=x.gif", "--max-size=0"}, "BYTES"},
        {{"--record=x.gif", "--max-size=1.5M"}, "BYTES"},
        {{"--record=x.gif", "--max-size=2G"}, "BYTES"},
        {{"--record=x.gif", "--max-size=M"}, "BYTES"},
        {{"--record=x.gif", "--duration=0"}, "SECONDS"},
        {{"--record=x.gif", "--duration=3601"}, "SECONDS"},
        {{"--record=x.gif", "--duration=1.2345"}, "three decimals"},
        {{"--record=x.gif", "--duration=1."}, "SECONDS"},
        {{"--record=x.gif", "--duration=-1"}, "SECONDS"},
        {{"--record=x.gif", "--duration=2", "--display=terminal", "--record-size=7x"},
         "WIDTHxHEIGHT"},
        {{"--record=-", "--display=terminal"}, "standard output"},
        {{"--record=x.png", "--record-size=640"}, "WIDTHxHEIGHT"},
        {{"--record=x.png", "--record-size=4097x10"}, "WIDTHxHEIGHT"},
        {{"--record=x.png", "--record-size=0x10"}, "WIDTHxHEIGHT"},
        {{"--wave=32,2"}, "by 5 from 30"},
        {{"--wave=320,2"}, "amplitude 0 to 319"},
        {{"--wave=30,0"}, "frequency 1 to 20"},
        {{"--wave=30,"}, "frequency"},
        {{"--loop=yes", "--record=x.gif"}, "takes no value"},
    };
    for (const Case& c : cases) {
        launch::ParseResult r = Parse(c.args);
        EXPECT_NE(r.error.find(c.words), std::string::npos) << c.args[0] << ": " << r.error;
    }
    // A correct command line for contrast, so that a parser refusing everything could not pass. It
    // also shows a size other than the defaults reaching the options unchanged.
    launch::ParseResult ok = Parse({"--record=x.png", "--record-size=1000x750", "--quiet"});
    EXPECT_EQ(ok.error, "");
    EXPECT_EQ(ok.options.record.width, 1000);
    EXPECT_EQ(ok.options.record.height, 750);
    EXPECT_TRUE(ok.options.record.quiet);
}

TEST(RecordOptions, SizesDurationsAndCaps) {
    struct Case {
        std::vector<std::string> args;
        int width, height;
        // 0 stands for an option not given. It cannot be mistaken for a real value, because a
        // duration comes to at least one refresh and --max-size=0 is refused.
        std::uint64_t duration_refreshes, max_bytes;
        Display display;
    };
    // Worked values: 3 s x 70.086 = 210.26 gives 210, and 0.001 s gives 0.07, which is raised to
    // 1. For 3600 s the rounded rate would give 252309.6, not 252311, so the conversion must use
    // the rate with more decimals. K and M are powers of ten: 750k is 750000. A duration turns the
    // automatic display into headless but leaves an explicit window alone.
    const Case cases[] = {
        // Square pixels: 640x480 pictures, 1280x960 videos; y4m native.
        {{"--record=x.gif"}, 640, 480, 0, 0, Display::kAuto},
        {{"--record=x.webp"}, 640, 480, 0, 0, Display::kAuto},
        {{"--record=x.mp4"}, 1280, 960, 0, 0, Display::kAuto},
        {{"--record=x.mkv"}, 1280, 960, 0, 0, Display::kAuto},
        {{"--record=x.webm", "--record-size=native"}, 320, 200, 0, 0, Display::kAuto},
        {{"--record=x.mp4", "--record-size=640x480"}, 640, 480, 0, 0, Display::kAuto},
        {{"--record=x.y4m"}, 320, 200, 0, 0, Display::kAuto},
        {{"--record=x.y4m", "--record-size=1280x960"}, 1280, 960, 0, 0, Display::kAuto},
        // 70.086 refreshes a second, to the nearest, at least one.
        {{"--record=x.mp4", "--duration=3"}, 1280, 960, 210, 0, Display::kHeadless},
        {{"--record=x.mp4", "--duration=1"}, 1280, 960, 70, 0, Display::kHeadless},
        {{"--record=x.gif", "--duration=0.001"}, 640, 480, 1, 0, Display::kHeadless},
        {{"--record=x.gif", "--duration=3600"}, 640, 480, 252311, 0, Display::kHeadless},
        {{"--record=x.gif", "--duration=2.5", "--display=window"},
         640,
         480,
         175,
         0,
         Display::kWindow},
        {{"--record=x.gif", "--max-size=2M"}, 640, 480, 0, 2000000, Display::kAuto},
        {{"--record=x.gif", "--max-size=1K"}, 640, 480, 0, 1000, Display::kAuto},
        {{"--record=x.mp4", "--max-size=750k"}, 1280, 960, 0, 750000, Display::kAuto},
        {{"--record=x.png", "--max-size=123456"}, 640, 480, 0, 123456, Display::kAuto},
    };
    for (const Case& c : cases) {
        launch::ParseResult r = Parse(c.args);
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.options.record.width, c.width);
        EXPECT_EQ(r.options.record.height, c.height);
        EXPECT_EQ(r.options.record.duration_refreshes.value_or(0), c.duration_refreshes);
        EXPECT_EQ(r.options.record.max_bytes.value_or(0), c.max_bytes);
        EXPECT_EQ(r.options.display, c.display);
        // A recording with a duration must have a script even though the user gave none.
        if (c.duration_refreshes > 0) {
            // The start key, then a script that outlasts the recording.
            ASSERT_TRUE(r.options.keys.has_value());
            std::vector<std::string> names = KeyNames(*r.options.keys);
            ASSERT_GE(names.size(), 2u);
            EXPECT_EQ(names.front(), "Enter");
            // The last token is a wait longer than the recording, so the duration ends it and not
            // the end of the script.
            EXPECT_GT(std::stoull(names.back().substr(5)), c.duration_refreshes);
        }
    }
}

TEST(WavePeriod, IsTheRepeatOfTheTable) {
    // Each period here equals 256 / gcd(frequency, 256): for 12 the divisor is 4, so 64; for 3 it
    // is 1, so the full 256.
    const std::pair<int, std::uint64_t> cases[] = {{1, 256}, {2, 128}, {3, 256}, {4, 64},
                                                   {8, 32},  {12, 64}, {16, 16}, {20, 64}};
    for (auto [frequency, period] : cases)
        EXPECT_EQ(wave::LoopPeriod(frequency), period) << frequency;
}

Frame MakeFrame(const std::vector<std::array<std::uint8_t, 3>>& dac,
                const std::vector<std::uint8_t>& used) {
    // Entries that dac does not fill stay black. A test that counts entries must remember that
    // those exist in the palette too.
    Frame f{};
    for (std::size_t i = 0; i < dac.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            f.palette[i * 3 + std::size_t(c)] = dac[i][std::size_t(c)];
    }
    // The pixels cycle through used, so after a mapping out[i] is the new index of used[i] for the
    // first few i. The list must not be empty, since its size is the divisor.
    for (std::size_t i = 0; i < kPixels; ++i)
        f.pixels[i] = used[i % used.size()];
    return f;
}

std::array<std::uint8_t, 3> ColourOf(const PaletteMap& map, std::uint8_t entry) {
    // The palette is flat, three bytes an entry: entry 4 begins at byte 12.
    const auto& p = map.palette();
    return {p[entry * 3u], p[entry * 3u + 1], p[entry * 3u + 2]};
}

// Map returns false when the frame's indices can stand as they are and true when they had to
// change. The mapped pixels are read here only after a true result. The steps build on each other
// through the one map, so their order matters.
TEST(PaletteMap, KeepsEveryColourOfFramesWithOtherDacs) {
    PaletteMap map;
    std::vector<std::uint8_t> out(kPixels);
    Frame first = MakeFrame({{10, 10, 10}, {20, 20, 20}, {30, 30, 30}}, {0, 1, 2});
    EXPECT_FALSE(map.Map(first, out.data())) << "the first DAC keeps its indices";
    EXPECT_FALSE(map.Map(first, out.data()));

    // The same colours under other indices: the entries that hold them.
    Frame permuted = MakeFrame({{30, 30, 30}, {10, 10, 10}, {20, 20, 20}}, {0, 1, 2});
    // DAC index 0 now holds colour 30, which the map keeps in entry 2; likewise 10 is in entry 0
    // and 20 in entry 1.
    ASSERT_TRUE(map.Map(permuted, out.data()));
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 1);

    // New colours take the lowest free entries, in the order of the DAC's
    // indices (entries without gaps: neighbours stay neighbours).
    Frame changed = MakeFrame(
        {{99, 0, 0}, {20, 20, 20}, {30, 30, 30}, {1, 1, 1}, {2, 2, 2}, {7, 7, 7}}, {0, 1, 5});
    // Only colours that pixels use take an entry. (1, 1, 1) and (2, 2, 2) are in the DAC but not
    // in the picture, so (7, 7, 7) goes to entry 4 right after (99, 0, 0) in 3. Colour 20 is found
    // again in entry 1.
    ASSERT_TRUE(map.Map(changed, out.data()));
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(ColourOf(map, 3), (std::array<std::uint8_t, 3>{99, 0, 0}));
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(ColourOf(map, 4), (std::array<std::uint8_t, 3>{7, 7, 7}));
    // The earlier colours are still where they were.
    EXPECT_EQ(ColourOf(map, 0), (std::array<std::uint8_t, 3>{10, 10, 10}));
    // No colour has been replaced by a near one so far: five are held, well below 256.
    EXPECT_FALSE(map.approximated());
}

TEST(PaletteMap, PastTwoHundredFiftySixColoursTheNearestIsShown) {
    PaletteMap map;
    std::vector<std::uint8_t> out(kPixels);
    std::vector<std::array<std::uint8_t, 3>> grey(256);
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        grey[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
        all[std::size_t(i)] = std::uint8_t(i);
    }
    // All 256 entries are taken by this frame, so the red of the next has no free one, although
    // that frame by itself uses a single colour.
    map.Map(MakeFrame(grey, all), out.data());
    Frame red = MakeFrame({{200, 0, 0}}, {0});
    ASSERT_TRUE(map.Map(red, out.data()));
    EXPECT_TRUE(map.approximated());
    // The squared distance from grey g is (200 - g)^2 + 2g^2, least near 66.7. Grey 67 gives 17689
    // + 8978 = 26667 and grey 66 gives 17956 + 8712 = 26668, so a difference of one decides.
    EXPECT_EQ(out[0], 67) << "the grey nearest to (200, 0, 0)";
}

TEST(Scaler, RepeatsColumnsAndRowsInAnEvenPattern) {
    std::vector<std::uint8_t> source(kPixels);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            source[std::size_t(y * 320 + x)] = std::uint8_t(x + 7 * y);
    struct Case {
        int width, height;
        std::vector<int> row_repeats;  // of the first source rows
    };
    // For 480 rows, source row r covers the y with floor(y * 200 / 480) = r: 0 to 2 for row 0, 3
    // and 4 for row 1, 5 to 7 for row 2. Ten source rows fill 24. At 150 rows the picture shrinks:
    // y = 0, 1, 2, 3 take rows 0, 1, 2, 4, and row 3 is left out.
    const Case cases[] = {{640, 480, {3, 2, 3, 2, 2, 3, 2, 3, 2, 2}},
                          {320, 200, {1, 1, 1}},
                          {960, 600, {3, 3, 3}},
                          {200, 150, {1, 1, 1, 0}}};
    for (const Case& c : cases) {
        Scaler scaler(c.width, c.height);
        std::vector<std::uint8_t> out(std::size_t(c.width) * std::size_t(c.height));
        scaler.Scale(source.data(), out.data());
        for (int y = 0; y < c.height; ++y) {
            int row = int(std::int64_t(y) * 200 / c.height);
            for (int x = 0; x < c.width; ++x) {
                int column = int(std::int64_t(x) * 320 / c.width);
                ASSERT_EQ(out[std::size_t(y * c.width + x)],
                          source[std::size_t(row * 320 + column)])
                    << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
        // SourceRow is counted apart from the pixels, so that it must agree with the rows Scale
        // really used.
        for (std::size_t r = 0; r < c.row_repeats.size(); ++r) {
            int repeats = 0;
            for (int y = 0; y < c.height; ++y)
                repeats += scaler.SourceRow(y) == int(r);
            EXPECT_EQ(repeats, c.row_repeats[r]) << c.width << "x" << c.height << " row " << r;
        }
    }
}

TEST(FrameDelays, SumToTheRefreshesAndStayWholeUnits) {
    // APNG: one frame a refresh in milliseconds; GIF: one every two in
    // hundredths.
    struct Case {
        std::uint64_t per_frame, units_per_second;
        // A frame's exact length is no whole number of units, so the delays alternate between the
        // two nearest: 14.27 ms gives 14 or 15, and two refreshes, 2.85 hundredths, give 2 or 3.
        std::vector<std::uint64_t> allowed;
    };
    const Case cases[] = {{1, 1000, {14, 15}}, {2, 100, {2, 3}}};
    for (const Case& c : cases) {
        std::uint64_t before = 0;
        for (std::uint64_t n = c.per_frame; n <= 100000; n += c.per_frame) {
            // A delay is the difference of two rounded end times, not a rounded length, so the
            // errors do not add up. In milliseconds the ends are 14, 29, 43 and the delays 14, 15,
            // 14.
            std::uint64_t end = RefreshEndUnits(n, c.units_per_second);
            std::uint64_t delay = end - before;
            ASSERT_NE(std::find(c.allowed.begin(), c.allowed.end(), delay), c.allowed.end())
                << "frame ending at refresh " << n << ": " << delay;
            double exact = double(n) / timing::kRefreshHz * double(c.units_per_second);
            // Half a unit is the bound for rounding to the nearest, and it holds for the last
            // refresh as for the first: the recording does not drift.
            ASSERT_LE(std::abs(double(end) - exact), 0.5);
            before = end;
        }
    }
}

// PATH as posix_spawnp searches it: the first executable file of that
// name, and with PATH not set at all the system's default path (there, "the
// program is not installed" was said of a program that would have run).
TEST(RecordFormat, FindsAProgramWhereSpawningWouldFindIt) {
    TempDir dir;
    for (const char* folder : {"a", "b", "c"})
        std::filesystem::create_directory(dir / folder);
    // Each folder holds a different thing named tool: a file without execute permission, a
    // directory, and a program. The first two must be passed over, though they come earlier in
    // PATH.
    std::ofstream(dir / "a" / "tool") << "not executable";
    std::filesystem::create_directory(dir / "b" / "tool");
    std::ofstream(dir / "c" / "tool") << "#!/bin/sh\n";
    ::chmod((dir / "c" / "tool").c_str(), 0755);
    const std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string();
    const char* saved = std::getenv("PATH");
    // A copy, because setenv and unsetenv may invalidate what getenv returned. Afterwards the
    // pointer serves only to tell whether PATH was set.
    std::string saved_path = saved ? saved : "";
    struct Case {
        std::optional<std::string> path;  // nothing: PATH not set
        const char* name;
        std::string found;
    };
    const Case cases[] = {
        {a + ":" + b + ":" + c, "tool", c + "/tool"},
        {a + ":" + b, "tool", ""},
        {c, "c/tool", ""},
        {c, "", ""},
        {std::nullopt, "tool", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path.value_or("(not set)") + " " + k.name);
        if (k.path)
            ::setenv("PATH", k.path->c_str(), 1);
        else
            ::unsetenv("PATH");
        // EXPECT and not ASSERT: leaving the test here would skip the restoring of PATH, which the
        // whole process shares.
        EXPECT_EQ(FindInPath(k.name), k.found);
    }
    ::unsetenv("PATH");
    // With PATH not set, sh must still be found through the system's default path. The result is
    // checked only after PATH is back.
    std::string sh = FindInPath("sh");
    if (saved)
        ::setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(sh == "/bin/sh" || sh == "/usr/bin/sh") << sh;
}

TEST(RecordOutput, TheNameHoldsTheOldFileUntilCommit) {
    TempDir dir;
    std::string path = (dir / "wave.png").string();
    { std::ofstream(path) << "old"; }
    Output out;
    out.Create(path);
    out.Write("new data", 8);
    // WriteAt replaces bytes already written and adds none here: the size stays 8, and the file
    // reads "New data".
    out.WriteAt(0, "N", 1);
    EXPECT_EQ(out.size(), 8u);
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(vague::testing::FileNames(dir.path()).size(), 2u) << "the temporary beside it";
    out.Commit();
    EXPECT_EQ(ReadFile(path), "New data");
    // Commit puts the temporary in the place of the old file, so one name is left.
    EXPECT_EQ(vague::testing::FileNames(dir.path()), (std::vector<std::string>{"wave.png"}));
}

TEST(RecordOutput, FailuresLeaveNothingAndSayWhy) {
    TempDir dir;
    // A folder that is not there: the file cannot be made (73).
    try {
        // Create must throw, so the line after it is reached only when the error is missing.
        Output out;
        out.Create((dir / "missing" / "wave.png").string());
        ADD_FAILURE() << "no error";
    } catch (const RecordError& e) {
        EXPECT_EQ(e.exit_code, 73);
        EXPECT_NE(e.message.find("No such file or directory"), std::string::npos) << e.message;
    }
    // Aborted: the temporary goes, the old file stays.
    std::string path = (dir / "wave.gif").string();
    {
        // The unnamed stream is destroyed at the end of this statement, so "old" is on disk before
        // the output is created.
        std::ofstream(path) << "old";
        Output out;
        out.Create(path);
        out.Write("partial", 7);
        out.Abort();
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(vague::testing::FileNames(dir.path()), (std::vector<std::string>{"wave.gif"}));
    // Destroyed without Commit: the same.
    {
        // The inner scope makes the destructor run before the folder is listed.
        Output out;
        out.Create(path);
        out.Write("partial", 7);
    }
    EXPECT_EQ(vague::testing::FileNames(dir.path()), (std::vector<std::string>{"wave.gif"}));
    // A full stream (74, with the reason).
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // Writing to /dev/full fails for want of space. Where the device cannot be opened, this part
    // is skipped.
    if (full >= 0) {
        Output out;
        out.UseStream(full, "standard output");
        try {
            out.Write("x", 1);
            ADD_FAILURE() << "no error";
        } catch (const RecordError& e) {
            EXPECT_EQ(e.exit_code, 74);
            // The name given to UseStream appears in the message, followed by the system's reason.
            EXPECT_EQ(e.message, "cannot write standard output: No space left on device");
        }
        ::close(full);
    }
}

}  // namespace
}  // namespace vague::record
