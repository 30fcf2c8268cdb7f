// The graphics screen in pixels: the terminal's answers read however they
// are cut, the protocol chosen from them, the picture's place, the sixel
// percent table, and both encoders decoded back to the frame they were
// given.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/core/video_view.h"
#include "host/terminal/graphics.h"
#include "host/terminal/graphics_detect.h"
#include "host/terminal/keys.h"

namespace vague::host::term {
namespace {

// Answers recorded from real terminals to GraphicsQueries.
constexpr const char* kXtermVt340 = "\x1b[?1;0;256S\x1b[?63;1;2;4;6;9;15;16;22;28c";
// This answer holds three reports in a row: the graphics reply OK to query 31, the cell size and
// DA1. The size report puts height before width, so 18;9 must come out as cell_width 9 and
// cell_height 18. DA1 here ends in an empty parameter, which the parser has to accept.
constexpr const char* kKitty = "\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t\x1b[?62;c";
constexpr const char* kTmux = "\x1b[?1;2c";  // tmux itself: no sixel, no kitty
// Attribute 4 in a DA1 answer stands for sixel. This list goes from 2 to 6 without it, so the
// terminal counts as answering but without sixel, unlike the vt340 string.
constexpr const char* kXtermDefault = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// One recorded or made-up byte stream with the answers it must give. The parser splits such a
// stream in two: what it recognises goes into expected, and the typed keys between the answers
// must survive in other.
struct AnswerCase {
    const char* name;
    std::string bytes;
    GraphicsAnswers expected;
    std::string other;  // what is handed on to the key decoder
};

// Builds an expected result by position. Width comes before height here, the reverse of the order
// in the terminal's own report. The zeros left by default mean that the terminal did not tell the
// value.
GraphicsAnswers Answers(bool finished, bool sixel, bool kitty, int registers, int cell_width = 0,
                        int cell_height = 0, int max_width = 0, int max_height = 0) {
    GraphicsAnswers a;
    a.finished = finished;
    a.sixel = sixel;
    a.kitty = kitty;
    a.color_registers = registers;
    a.cell_width = cell_width;
    a.cell_height = cell_height;
    a.max_width = max_width;
    a.max_height = max_height;
    return a;
}

// Compares field by field without stopping, so one run shows each difference, under the case name
// of the caller's trace. A field added to GraphicsAnswers goes unchecked until it is added here
// and to Answers.
void ExpectSame(const GraphicsAnswers& a, const GraphicsAnswers& b) {
    EXPECT_EQ(a.finished, b.finished);
    EXPECT_EQ(a.sixel, b.sixel);
    EXPECT_EQ(a.kitty, b.kitty);
    EXPECT_EQ(a.color_registers, b.color_registers);
    EXPECT_EQ(a.cell_width, b.cell_width);
    EXPECT_EQ(a.cell_height, b.cell_height);
    EXPECT_EQ(a.max_width, b.max_width);
    EXPECT_EQ(a.max_height, b.max_height);
}

TEST(GraphicsAnswers, RecordedAnswersReadTheSameHoweverTheyAreCut) {
    const std::vector<AnswerCase> cases = {
        {"xterm -ti vt340", kXtermVt340, Answers(true, true, false, 256), ""},
        {"kitty", kKitty, Answers(true, false, true, 0, 9, 18), ""},
        {"tmux without passthrough", kTmux, Answers(true, false, false, 0), ""},
        {"xterm's default id: no sixel", kXtermDefault, Answers(true, false, false, 0), ""},
        {"nothing at all", "", Answers(false, false, false, 0), ""},
        {"registers and geometry of a sixel terminal",
         "\x1b[?1;0;1024S\x1b[?2;0;2560;1600S\x1b[6;20;10t\x1b[?62;4c",
         Answers(true, true, false, 1024, 10, 20, 2560, 1600), ""},
        {"XTSMGRAPHICS refused (status 3) tells nothing", "\x1b[?1;3;0S\x1b[?62;4c",
         Answers(true, true, false, 0), ""},
        {"a kitty error is no kitty", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62c",
         Answers(true, false, false, 0), ""},
        {"keys typed meanwhile are handed on, in order", "a\x1b[A\x1b[?1;0;256Sb\x1bOP\x1b[?63;4c",
         Answers(true, true, false, 256), "a\x1b[Ab\x1bOP"},
        {"an unknown string answer is swallowed",
         "\x1bP>|XTerm(379)\x1b\\\x1b]11;rgb:0000/0000/0000\x07\x1b[?62;4c",
         Answers(true, true, false, 0), ""},
    };
    for (const AnswerCase& c : cases) {
        // Both ends of the range count: at cut 0 and at the full length one of the two feeds is
        // empty, so feeding nothing must change nothing. The empty case still runs once.
        SCOPED_TRACE(c.name);
        // Whole, then cut at every place, then a byte at a time.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            AnswerParser parser;
            parser.Feed(std::string_view(c.bytes).substr(0, cut));
            parser.Feed(std::string_view(c.bytes).substr(cut));
            // Finish closes the input but does not make the answers finished: the case with no
            // bytes expects finished to stay false after this call. That flag stands for DA1
            // having been read.
            parser.Finish();
            ExpectSame(parser.answers(), c.expected);
            EXPECT_EQ(parser.TakeOther(), c.other) << "cut at " << cut;
        }
        // One cut leaves at most one gap inside an answer. Feeding single bytes puts a gap at each
        // place at once, so the parser's state has to last over many calls.
        AnswerParser bytewise;
        for (char ch : c.bytes)
            bytewise.Feed(std::string_view(&ch, 1));
        bytewise.Finish();
        ExpectSame(bytewise.answers(), c.expected);
        EXPECT_EQ(bytewise.TakeOther(), c.other);
    }
}

// The first half shows that only the final c of the DA1 answer finishes the batch, not the kitty
// reply and not DA1's parameters. The second half runs a string past the parser's size limit.
TEST(GraphicsAnswers, TheBatchEndsAtDa1AndAnOverlongAnswerIsDropped) {
    AnswerParser parser;
    parser.Feed("\x1b_Gi=31;OK\x1b\\");
    EXPECT_FALSE(parser.finished());
    parser.Feed("\x1b[?62");
    EXPECT_FALSE(parser.finished());
    parser.Feed("c");
    EXPECT_TRUE(parser.finished());

    AnswerParser endless;
    // The ten bytes beyond the limit make the parser give up the content, yet it must go on
    // looking for the string's end. If it left the string at the limit, the remaining x bytes
    // would be handed on as typed keys.
    endless.Feed("\x1b_G" + std::string(AnswerParser::kMaxAnswerBytes + 10, 'x'));
    // This q lies inside the string and is lost with it. The ESC is the first half of the
    // terminator, whose backslash comes with the next feed; only the q after that is a key, hence
    // a single q in the result.
    endless.Feed("q\x1b");  // still inside it, up to its end
    endless.Feed("\\q");
    endless.Finish();
    EXPECT_FALSE(endless.answers().kitty);
    EXPECT_EQ(endless.TakeOther(), "q");
}

// DA1 goes last because terminals answer it widely and in order: once its answer is in, no earlier
// question is still open. A terminal that ignores the other questions thus ends the wait too.
TEST(GraphicsAnswers, QueriesGoInOneBatchEndedByDa1AndThroughTmuxWrapped) {
    std::string plain = GraphicsQueries(false);
    EXPECT_EQ(plain.substr(plain.size() - 3), "\x1b[c");
    EXPECT_NE(plain.find("a=q"), std::string::npos);
    EXPECT_NE(plain.find("\x1b[16t"), std::string::npos);
    // In tmux: the questions passed through, then a DA1 for tmux itself.
    std::string wrapped = GraphicsQueries(true);
    ASSERT_EQ(wrapped.substr(wrapped.size() - 3), "\x1b[c");
    // With tmux's own DA1 cut off, what is left is one passthrough string: 7 bytes of opening, the
    // doubled queries, 2 bytes of end. That is where the 9 in the length of inner comes from.
    wrapped.resize(wrapped.size() - 3);
    ASSERT_EQ(wrapped.substr(0, 7), "\x1bPtmux;");
    ASSERT_EQ(wrapped.substr(wrapped.size() - 2), "\x1b\\");
    // Inside, every ESC is doubled; undoubling gives the plain queries.
    std::string inner = wrapped.substr(7, wrapped.size() - 9);
    std::string undoubled;
    // Each ESC must have a twin right after it; the extra step of i jumps over that twin. The
    // bounds check comes first so that an ESC at the very end fails the test before the byte after
    // it is read.
    for (std::size_t i = 0; i < inner.size(); ++i) {
        undoubled += inner[i];
        if (inner[i] == '\x1b') {
            ASSERT_LT(i + 1, inner.size());
            ASSERT_EQ(inner[i + 1], '\x1b');
            ++i;
        }
    }
    EXPECT_EQ(undoubled, plain);
}

// The probe on a socket that holds the answers before the questions go out:
// it reads until the last DA1 answer it expects (in tmux, tmux's own comes
// first and the terminal's after it), else until its timeout, and stops at
// once when a signal says so.
TEST(GraphicsProbe, ReadsUpToTheLastDa1ExpectedOrTheTimeoutOrASignal) {
    // Static, so that the lambda given to the probe can read it without a capture. It outlives
    // each case, so the loop sets it anew before every probe.
    static bool stop = false;
    struct Case {
        const char* name;
        bool tmux;
        std::string answers;
        // The cases meant to end by an answer or a signal get a whole minute, so a probe that
        // misses its end shows up as a long stall and a wrong result. Only tmux alone has to run
        // into its timeout, and that one is short.
        int timeout_ms;
        bool interrupted;
        bool finished;
        int cell_width;
        std::string other;
    } cases[] = {
        {"a terminal, a key after", false, "\x1b[6;16;8t\x1b[?62;4cq", 60'000, false, true, 8, "q"},
        {"tmux passing the questions through", true, std::string(kTmux) + "\x1b[6;16;8t\x1b[?62;4c",
         60'000, false, true, 8, ""},
        {"tmux alone: the timeout", true, kTmux, 100, false, false, 0, ""},
        {"a key typed meanwhile is handed on", false, "a\x1b[?62c", 60'000, false, true, 0, "a"},
        {"a signal ends the wait", false, "", 60'000, true, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The probe reads and writes on fds[0] while the test holds fds[1]. A socket pair carries
        // both directions, so the answers can wait in one while the questions queue in the other,
        // and no second thread is needed.
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ASSERT_EQ(write(fds[1], c.answers.data(), c.answers.size()), ssize_t(c.answers.size()));
        stop = c.interrupted;
        std::string other;
        GraphicsAnswers answers =
            ProbeTerminal(fds[0], fds[0], c.tmux, c.timeout_ms, other, [] { return stop; });
        EXPECT_EQ(answers.finished, c.finished);
        EXPECT_EQ(answers.cell_width, c.cell_width);
        EXPECT_EQ(other, c.other);
        // Skipped for the interrupted case, where the probe may stop before it has asked anything:
        // fds[0] is still open, so a read with nothing queued would block.
        if (!c.interrupted) {
            // The buffer is one byte longer than the queries. Reading exactly one byte less than
            // its size shows that the whole batch went out and that nothing was sent after it.
            std::string asked(GraphicsQueries(c.tmux).size() + 1, '\0');
            EXPECT_EQ(read(fds[1], asked.data(), asked.size()), ssize_t(asked.size() - 1));
        }
        close(fds[0]);
        close(fds[1]);
    }
}

// A forced mode wins over missing answers. Automatic choice needs a probe that was made, a cell
// size and a protocol, with kitty before sixel; otherwise it falls back to blocks.
TEST(GraphicsChoice, AutoNeedsAnAnswerAndACellSizeAForcedModeNeitherAndBlocksStayBlocks) {
    GraphicsAnswers sixel = Answers(true, true, false, 256, 6, 13);
    // Only the register count differs between these sixel answers. A told 16 is below the 256 a
    // full palette needs and rules sixel out, while 0 means not told and leaves sixel allowed.
    GraphicsAnswers sixel_few = Answers(true, true, false, 16, 6, 13);
    GraphicsAnswers sixel_untold = Answers(true, true, false, 0, 6, 13);
    GraphicsAnswers kitty_and_sixel = Answers(true, true, true, 256, 9, 18);
    // Both protocols are there but the cell size is left at 0. Without it the picture cannot be
    // placed on cells, so the automatic choice must be blocks even here.
    GraphicsAnswers no_cells = Answers(true, true, true, 256);
    GraphicsAnswers nothing;
    struct Case {
        const char* name;
        GraphicsMode mode;
        GraphicsAnswers answers;
        bool probed;
        Protocol expected;
    } cases[] = {
        {"sixel", GraphicsMode::kAuto, sixel, true, Protocol::kSixel},
        {"fewer than 256 registers", GraphicsMode::kAuto, sixel_few, true, Protocol::kBlocks},
        {"registers not told", GraphicsMode::kAuto, sixel_untold, true, Protocol::kSixel},
        {"kitty first", GraphicsMode::kAuto, kitty_and_sixel, true, Protocol::kKitty},
        {"no cell size", GraphicsMode::kAuto, no_cells, true, Protocol::kBlocks},
        {"no answer", GraphicsMode::kAuto, nothing, true, Protocol::kBlocks},
        {"not asked", GraphicsMode::kAuto, sixel, false, Protocol::kBlocks},
        {"forced sixel", GraphicsMode::kSixel, nothing, false, Protocol::kSixel},
        {"forced kitty", GraphicsMode::kKitty, nothing, false, Protocol::kKitty},
        {"blocks", GraphicsMode::kBlocks, kitty_and_sixel, true, Protocol::kBlocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseProtocol(c.mode, c.answers, c.probed), c.expected);
    }

    int w = 0, h = 0;
    // The terminal's own report goes before the window's size. Dividing 1000 by 100 columns and
    // 1000 by 50 rows would give 10x20, but the result must be the reported 9x18.
    CellSize(Answers(true, false, false, 0, 9, 18), 1000, 1000, 100, 50, w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(9, 18));
    // With no report the size is worked out by whole division: 806 / 100 gives 8 and drops the 6
    // pixels left over, and 637 / 49 gives 13 exactly.
    CellSize(nothing, 806, 637, 100, 49, w, h);  // the window's pixels by its cells
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(8, 13));
    // Some terminals leave the window's pixel size at zero. The result is then 0x0, which
    // PlaceGraphics answers with an empty placement.
    CellSize(nothing, 0, 0, 100, 49, w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(0, 0));
}

// The scale is the largest whole number for which 320x240 times it fits the columns and all rows
// but the last. With 80x16 cells of 8x16, 15 rows give exactly 240 pixels and the picture fits;
// one row less leaves 224 and nothing fits, so all fields stay 0.
TEST(GraphicsPlacement, TheLargest43PictureAboveTheLastRowCentredOnCells) {
    struct Case {
        const char* name;
        // A maximum of 0 means no limit. In the bounded case the screen has room for 3000x1980,
        // which would allow scale 8, but a limit of 1000x1000 allows only 3, since 4 would need
        // 1280 pixels of width.
        int columns, rows, cell_width, cell_height, max_width, max_height;
        // Column and row count from 0 and round down. In the first case 320 pixels take 54 cells
        // of 6, so the column is (100 - 54) / 2 = 23; 240 pixels take 19 rows of 13, so the row is
        // (39 - 19) / 2 = 10. The huge case multiplies to more than 32 signed bits hold, and its
        // scale stops at 16.
        GraphicsPlacement expected;
    } cases[] = {
        // 100x40 cells of 6x13: 600x507 above the last row, so 320x240.
        {"one to one", 100, 40, 6, 13, 0, 0, {1, 23, 10, 320, 240}},
        {"twice", 120, 45, 6, 13, 0, 0, {2, 6, 3, 640, 480}},
        {"the last row is not used", 80, 16, 8, 16, 0, 0, {1, 20, 0, 320, 240}},
        {"one row short", 80, 15, 8, 16, 0, 0, {}},
        {"too narrow", 39, 50, 8, 16, 0, 0, {}},
        {"the largest sixel picture bounds it",
         300,
         100,
         10,
         20,
         1000,
         1000,
         {3, 102, 31, 960, 720}},
        {"no cell size", 100, 40, 0, 0, 0, 0, {}},
        {"huge terminal", 65535, 65535, 65535, 65535, 0, 0, {16, 32767, 32766, 5120, 3840}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsPlacement p = PlaceGraphics(c.columns, c.rows, c.cell_width, c.cell_height,
                                            c.max_width, c.max_height);
        EXPECT_EQ(p.scale, c.expected.scale);
        EXPECT_EQ(p.column, c.expected.column);
        EXPECT_EQ(p.row, c.expected.row);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
    // Rows repeat evenly: every 5 picture rows become 6k output rows.
    for (int k = 1; k <= 3; ++k) {
        // Counts how many output rows show each of the 200 picture rows. The picture is stretched
        // from 200 to 240 lines, a ratio of 6 to 5, so rows cannot all repeat equally often.
        std::vector<int> count(200, 0);
        for (int y = 0; y < 240 * k; ++y)
            ++count[std::size_t(SourceRow(y, k))];
        // At k = 1 the bounds and the sum leave one pattern for each group of five: four rows
        // shown once and one shown twice, which makes 6. The bounds catch a row that is dropped,
        // the sum catches stretching that bunches up in one part of the picture.
        for (int r = 0; r < 200; r += 5) {
            int sum = 0;
            for (int i = 0; i < 5; ++i) {
                EXPECT_GE(count[std::size_t(r + i)], k);
                EXPECT_LE(count[std::size_t(r + i)], 2 * k);
                sum += count[std::size_t(r + i)];
            }
            EXPECT_EQ(sum, 6 * k);
        }
    }
}

// Sixel colours are given in percent, and terminals turn them back into 8 bits in two ways, one
// cutting off and one rounding. One table has to serve both: 50 percent is 127.5 of 255, so it
// becomes 127 in one and 128 in the other.
TEST(SixelColours, EveryLevelWithinOneStepUnderBothConversionsAndAllApart) {
    const auto& table = SixelPercentTable();
    for (int v = 0; v < 64; ++v) {
        SCOPED_TRACE(v);
        int target = Expand6(std::uint8_t(v));
        int p = table[std::size_t(v)];
        EXPECT_LE(p, 100);
        EXPECT_LE(std::abs(PercentTo8Xterm(p) - target), 1);
        EXPECT_LE(std::abs(PercentTo8Rounded(p) - target), 1);
        // Comparing with the level just below is enough: if each step rises, no two of the 64
        // levels can fall together. Being within one of the target does not by itself promise
        // that.
        if (v > 0) {
            int q = table[std::size_t(v - 1)];
            EXPECT_GT(PercentTo8Xterm(p), PercentTo8Xterm(q));
            EXPECT_GT(PercentTo8Rounded(p), PercentTo8Rounded(q));
        }
    }
    // The conversions themselves, as the terminals compute them.
    EXPECT_EQ(PercentTo8Xterm(50), 127);
    EXPECT_EQ(PercentTo8Rounded(50), 128);
    EXPECT_EQ(PercentTo8Xterm(100), 255);
    EXPECT_EQ(PercentTo8Rounded(100), 255);
}

// A sixel decoder for the tests: the colour registers defined and the
// register of every pixel (-1 where none was drawn).
struct DecodedSixel {
    int width = 0, height = 0;
    std::map<int, std::array<int, 3>> colors;  // register: percent r, g, b
    std::vector<int> pixels;
    // Set as soon as one repeat count is met, so that a test can tell a compressed stream from a
    // plain one that decodes to the same pixels.
    bool run_lengths = false;
};

// Walks the stream once with i as the only position, shared with the number lambda. It is strict
// on purpose: a missing size header, an unknown byte, another colour space or a pixel outside the
// picture returns false, where a terminal might show something anyway.
bool DecodeSixel(const std::string& s, DecodedSixel& out) {
    std::size_t i = s.find('q');
    if (s.substr(0, 2) != "\x1bP" || i == std::string::npos || s.substr(s.size() - 2) != "\x1b\\")
        return false;
    ++i;
    // Stops on the first byte that is not a digit and leaves i there, so the callers step over the
    // separator themselves. With no digit at all it returns 0 and does not move.
    auto number = [&]() {
        int n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            n = n * 10 + (s[i++] - '0');
        return n;
    };
    if (s[i] != '"')
        return false;
    ++i;
    // The first two numbers of the header are the pixel's aspect ratio and are dropped; the width
    // and height that follow set the size of the pixel array.
    number();
    ++i;
    number();
    ++i;
    out.width = number();
    ++i;
    out.height = number();
    // Pixels that no colour draws keep -1. No palette index equals that, so a hole in the picture
    // counts as a wrong pixel in the test.
    out.pixels.assign(std::size_t(out.width) * std::size_t(out.height), -1);
    int x = 0, band = 0, color = -1;
    while (i < s.size() - 2) {
        char c = s[i];
        if (c == '#') {
            ++i;
            color = number();
            // A number alone selects a register for the pixels that follow; with a semicolon after
            // it, the same command also defines the colour. Kind 2 is RGB in percent, the only one
            // accepted.
            if (s[i] == ';') {
                ++i;
                if (number() != 2)
                    return false;
                std::array<int, 3> rgb{};
                for (int& component : rgb) {
                    ++i;
                    component = number();
                }
                out.colors[color] = rgb;
            }
        } else if (c == '$') {
            // Back to the left edge within the same band. A band is drawn once for each of its
            // colours, one pass over the other, so x starts again while band stays.
            x = 0;
            ++i;
        } else if (c == '-') {
            x = 0;
            ++band;
            ++i;
        } else {
            int repeat = 1;
            // After the count comes the data byte to repeat, so c is replaced and then goes
            // through the same check and drawing as a single byte.
            if (c == '!') {
                ++i;
                repeat = number();
                out.run_lengths = true;
                c = s[i];
            }
            if (c < '?' || c > '~')
                return false;
            // A data byte carries six pixels of one column, lowest bit at the top. '~' is 126 and
            // '?' is 63, so '~' gives 63 and sets all six; '@' gives 1 and sets only the top one.
            int bits = c - '?';
            for (int n = 0; n < repeat; ++n, ++x) {
                for (int b = 0; b < 6; ++b) {
                    int y = band * 6 + b;
                    // A clear bit is left alone rather than written, since an earlier colour may
                    // have drawn that pixel. The skip also comes before the bounds check, so only
                    // pixels really drawn have to lie inside the picture.
                    if ((bits >> b & 1) == 0)
                        continue;
                    if (x >= out.width || y >= out.height || color < 0)
                        return false;
                    out.pixels[std::size_t(y) * std::size_t(out.width) + std::size_t(x)] = color;
                }
            }
            ++i;
        }
    }
    return true;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same frame on each
// platform. Sums reach 319 + 199 + 23 = 541 and are wrapped to a byte; the palette holds 6-bit
// levels, hence the modulo 64.
CapturedFrame Photo(unsigned seed) {
    // Noise over a gradient: every column differs, runs are short.
    CapturedFrame f;
    std::mt19937 random(seed);
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x)
            f.pixels[std::size_t(y * kPictureWidth + x)] =
                std::uint8_t((x + y + int(random() % 24)) & 0xFF);
    }
    for (std::size_t i = 0; i < f.dac.size(); ++i)
        f.dac[i] = std::uint8_t(random() % 64);
    return f;
}

// The opposite of Photo: long runs and just five colours, which puts run lengths and the choice of
// defined colours to the test.
CapturedFrame Flat() {
    // Four bands of colour 3, 7, 200 and 255 with a one-pixel dot of 9.
    CapturedFrame f;
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) {
            static const std::uint8_t kBands[] = {3, 7, 200, 255};
            f.pixels[std::size_t(y * kPictureWidth + x)] = kBands[y / 50];
        }
    }
    // The dot lies in the last column, inside the band of 200. It breaks a run at the right edge
    // and is the only use of colour 9, so an encoder that loses the last column or a rare colour
    // is caught.
    f.pixels[std::size_t(101 * kPictureWidth + 319)] = 9;
    for (std::size_t i = 0; i < f.dac.size(); ++i)
        f.dac[i] = std::uint8_t(i % 64);
    return f;
}

TEST(SixelEncoder, DecodesToTheFrameAtEveryScaleWithOnlyItsColoursDefined) {
    struct Case {
        const char* name;
        CapturedFrame frame;
        int scale;
    } cases[] = {
        {"photo, 320x240", Photo(1), 1},
        {"photo, 640x480", Photo(2), 2},
        {"flat, 320x240", Flat(), 1},
        {"flat, 960x720", Flat(), 3},
    };
    // One encoder serves all the cases, with frames and scales changing between them, so anything
    // it keeps from one frame must not show in the next.
    SixelEncoder encoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        encoder.Encode(c.frame, c.scale, out);
        DecodedSixel d;
        ASSERT_TRUE(DecodeSixel(out, d));
        ASSERT_EQ(d.width, 320 * c.scale);
        ASSERT_EQ(d.height, 240 * c.scale);
        std::set<int> used(c.frame.pixels.begin(), c.frame.pixels.end());
        std::set<int> defined;
        for (const auto& [reg, rgb] : d.colors) {
            defined.insert(reg);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(rgb[std::size_t(i)],
                          SixelPercentTable()[c.frame.dac[std::size_t(reg * 3 + i)]]);
        }
        // Register numbers are the palette indices themselves. Equal sets mean that each colour in
        // the frame is defined and that none is sent without being used.
        EXPECT_EQ(defined, used);
        // Mismatches are counted and checked once: at scale 3 there are 691,200 pixels, and a
        // check on each could bury the log.
        int wrong = 0;
        for (int y = 0; y < d.height; ++y) {
            for (int x = 0; x < d.width; ++x) {
                int expected =
                    c.frame
                        .pixels[std::size_t(SourceRow(y, c.scale) * kPictureWidth + x / c.scale)];
                if (d.pixels[std::size_t(y * d.width + x)] != expected)
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // A flat picture is run-length encoded: a few bytes a band.
    std::string flat;
    // At scale 2 the picture is 640x480, or 80 bands of six rows. Without repeat counts a
    // full-width band takes at least 640 bytes, over 51,000 in all, so the limit of 3000 can only
    // be met by coding the runs.
    encoder.Encode(Flat(), 2, flat);
    DecodedSixel d;
    ASSERT_TRUE(DecodeSixel(flat, d));
    EXPECT_TRUE(d.run_lengths);
    EXPECT_LT(flat.size(), 3000u);
}

// The kitty commands of one frame: the keys of the first, the payload of all.
struct KittyFrame {
    std::string first_keys;
    std::string payload;
    std::size_t commands = 0;
    bool chunks_ok = true;
};

// Takes one or more passthrough strings back to back and joins their contents. Any other framing
// gives an empty string, which the test reports as a failure.
std::string Unwrap(const std::string& s) {
    // tmux passthrough: DCS tmux; ... ST, ESC doubled inside.
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 7, "\x1bPtmux;") != 0)
            return "";
        i += 7;
        for (;;) {
            if (i + 1 >= s.size())
                return "";
            // The pair must be taken whole before looking for the end. An inner terminator arrives
            // as ESC ESC backslash: the pair yields one ESC and the backslash is copied, so it is
            // not mistaken for the end of the wrapper.
            if (s[i] == '\x1b' && s[i + 1] == '\x1b') {
                out += '\x1b';
                i += 2;
            } else if (s[i] == '\x1b' && s[i + 1] == '\\') {
                i += 2;
                break;
            } else {
                out += s[i++];
            }
        }
    }
    return out;
}

// Cuts the stream into its commands, joins the data and checks the chunk rules on the way: at most
// 4096 bytes each, exactly 4096 in all but the last, and m=0 on the command that ends the stream.
KittyFrame SplitKitty(const std::string& s) {
    KittyFrame f;
    std::size_t i = 0;
    while (i < s.size()) {
        EXPECT_EQ(s.compare(i, 3, "\x1b_G"), 0);
        std::size_t end = s.find("\x1b\\", i);
        std::size_t semicolon = s.find(';', i);
        std::string keys = s.substr(i + 3, semicolon - i - 3);
        std::string data = s.substr(semicolon + 1, end - semicolon - 1);
        if (f.commands == 0)
            f.first_keys = keys;
        bool last = keys.find("m=0") != std::string::npos;
        if (data.size() > 4096 || (!last && data.size() != 4096))
            f.chunks_ok = false;
        f.payload += data;
        ++f.commands;
        i = end + 2;
        if (last && i != s.size())
            f.chunks_ok = false;
    }
    return f;
}

// Gathers 6 bits a character and gives out a byte whenever 8 are there. For "Zg==", Z is 25 and g
// is 32, making 1632 in 12 bits; shifted right by 4 that is 102, the letter f. Padding is skipped
// and the 4 bits left over are dropped.
std::vector<std::uint8_t> FromBase64(const std::string& s) {
    std::vector<std::uint8_t> out;
    std::uint32_t v = 0;
    int bits = 0;
    for (char c : s) {
        int d = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (d < 0)
            continue;
        v = v << 6 | std::uint32_t(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(v >> bits));
        }
    }
    return out;
}

TEST(KittyEncoder, APalettePngOfTheScaledFrameInChunksReplacingOneImage) {
    struct Case {
        const char* name;
        CapturedFrame frame;
        int scale;
        bool tmux;
    } cases[] = {
        {"photo, 320x240", Photo(3), 1, false},
        {"flat, 640x480, through tmux", Flat(), 2, true},
    };
    KittyEncoder encoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_TRUE(encoder.Encode(c.frame, c.scale, 7, c.tmux, out));
        std::string commands = c.tmux ? Unwrap(out) : out;
        ASSERT_FALSE(commands.empty());
        KittyFrame f = SplitKitty(commands);
        EXPECT_TRUE(f.chunks_ok);
        // f=100 says the data is PNG, q=2 keeps the terminal from replying into the key input, and
        // C=1 leaves the cursor where it was. A fixed image and placement number make each frame
        // replace the last one instead of piling up.
        for (const char* key : {"a=T", "f=100", "q=2", "i=7", "p=1", "C=1"})
            EXPECT_NE(f.first_keys.find(key), std::string::npos) << key;
        std::vector<std::uint8_t> png = FromBase64(f.payload);
        png_image image;
        // libpng's simplified reader wants the structure zeroed and its version set before the
        // first call.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
        // Has to be checked before the next line: format describes the file until it is
        // overwritten with the layout wanted for the output. PNG_IMAGE_SIZE depends on it too, so
        // the buffer is sized after the change.
        EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
        image.format = PNG_FORMAT_RGB;
        ASSERT_EQ(int(image.width), 320 * c.scale);
        ASSERT_EQ(int(image.height), 240 * c.scale);
        std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        int wrong = 0;
        for (int y = 0; y < int(image.height); ++y) {
            for (int x = 0; x < int(image.width); ++x) {
                std::uint8_t index =
                    c.frame.pixels[std::size_t(SourceRow(y, c.scale) * 320 + x / c.scale)];
                for (int i = 0; i < 3; ++i) {
                    // PNG carries full 8-bit colours, so the match must be exact here, without the
                    // tolerance of one that sixel percentages need.
                    if (rgb[std::size_t((y * int(image.width) + x) * 3 + i)] !=
                        Expand6(c.frame.dac[std::size_t(index * 3 + i)]))
                        ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(KittyDelete(false), "\x1b_Ga=d,d=A,q=2\x1b\\");
}

// The lengths cover each remainder by three: one byte left over gives two padding signs, two give
// one, none gives none. "foob" adds a second group after a full one, and the empty input must
// append nothing.
TEST(Base64, PaddingOfEveryLength) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
    for (const Case& c : cases) {
        std::string out;
        AppendBase64(out, reinterpret_cast<const std::uint8_t*>(c.in), std::strlen(c.in));
        EXPECT_EQ(out, c.out);
    }
}

// The key decoder swallows every answer, also one that comes after the
// detection has given up, in pieces, with the escape timeout in between.
TEST(TerminalKeys, AnswersThatComeLateAreNoKeys) {
    // A keystroke is a key code and a character, with 0 for keys that give none. Alt with a letter
    // keeps the letter's code and drops the character, so {0x10, 0} in the cases below is Alt+Q
    // beside kQ.
    constexpr Keystroke kQ{0x10, 'q'}, kUp{0x48, 0}, kEsc{0x01, 0x1B}, kAltP{0x19, 0};
    struct Step {
        std::string bytes;
        // Whether the escape timeout passes after these bytes. It decides what a lone ESC P or ESC
        // _ was: keys if nothing followed in time. Once more of an answer has come, a timeout must
        // no longer turn it into keys.
        bool timeout_after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Keystroke> expected;
    } cases[] = {
        {"every recorded answer at once",
         {{std::string(kXtermVt340) + kKitty + kTmux + "q", false}},
         {kQ}},
        {"kitty's answer cut in three, a timeout in each gap",
         {{"\x1b_Gi=3", true}, {"1;OK\x1b", true}, {"\\q", false}},
         {kQ}},
        {"a string's end cut after its ESC", {{"\x1bP>|x\x1b", false}, {"\\\x1b[A", false}}, {kUp}},
        {"an OSC answer ended by BEL", {{"\x1b]11;rgb:0/0/0\x07q", false}}, {kQ}},
        {"CAN cancels a string", {{"\x1b_Gabc\x18q", false}}, {kQ}},
        {"a string cut short by a key's ESC", {{"\x1b_Gi=31\x1b[A", false}}, {kUp}},
        {"the string's last ESC and the next byte, read as sent together",
         {{"\x1bPx\x1b", true}, {"q", true}, {"\x1b_G\x1b", true}, {"\\q", false}},
         {{0x10, 0}, kQ}},
        {"ESC P alone at the timeout was Alt+P", {{"\x1bP", true}, {"q", false}}, {kAltP, kQ}},
        {"ESC _ alone at the timeout was Esc and _", {{"\x1b_", true}}, {kEsc, {0x0C, '_'}}},
        {"the cell size cut in its parameters, the rest byte by byte",
         {{"\x1b[6;", true}, {"1", true}, {"6", true}, {";8", true}, {"t", true}, {"q", false}},
         {kQ}},
        {"DA1's answer cut after its marker",
         {{"\x1b[?", true}, {"62;4c", true}, {"q", false}},
         {kQ}},
        {"the rest of a cut answer ends at a byte no sequence holds",
         {{"\x1b[6;16", true}, {"\rq", false}},
         {{0x1C, 0x0D}, kQ}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyParser parser;
        std::vector<Keystroke> keys;
        for (const Step& step : c.steps) {
            parser.Feed(step.bytes);
            // Keys that are complete without a timeout are taken first, then the timeout is
            // signalled, as when input falls silent. Comparing the whole list at the end also
            // catches stray keys made from pieces of an answer.
            while (auto key = parser.Next(false))
                keys.push_back(*key);
            if (step.timeout_after) {
                while (auto key = parser.Next(true))
                    keys.push_back(*key);
            }
        }
        EXPECT_EQ(keys, c.expected);
    }
}

// An answer whose end never comes holds what follows until the host gives
// it up (after its time limit); DA1's answer, the last of the batch, is
// told to the host.
TEST(TerminalKeys, AHeldAnswerIsGivenUpAndDa1IsTold) {
    constexpr Keystroke kSpace{0x39, ' '}, kEsc{0x01, 0x1B};
    // One unfinished start for each kind of sequence: APC, DCS, OSC and CSI. The space fed later
    // is a byte that even the CSI form may contain, so it does not end the held answer as a
    // carriage return would.
    for (const char* start : {"\x1b_Gi=31;OK", "\x1bP>|xterm(", "\x1b]11;rgb:0", "\x1b[6;16"}) {
        SCOPED_TRACE(start);
        KeyParser parser;
        parser.Feed(start);
        // Drains under the timeout, so the parser has already been told that time is up and must
        // hold the answer all the same.
        while (parser.Next(true)) {
        }
        parser.Feed(" ");
        EXPECT_FALSE(parser.Next(true).has_value()) << "swallowed while held";
        EXPECT_TRUE(parser.holding_answer());
        parser.DropHeldAnswer();
        EXPECT_FALSE(parser.holding_answer());
        // The ESC shows that dropping clears the state fully: a parser still inside a string would
        // take it for the start of the terminator and not for the Esc key.
        parser.Feed(" \x1b");
        EXPECT_EQ(parser.Next(true), kSpace);
        EXPECT_EQ(parser.Next(true), kEsc) << "the next ESC is a key again";
    }

    KeyParser parser;
    // A complete cell size answer gives no key and must not count as DA1 either, or the host would
    // think the batch was over too early.
    parser.Feed("\x1b[6;18;9t");
    EXPECT_FALSE(parser.Next(false).has_value());
    EXPECT_FALSE(parser.TakeDeviceAttributes());
    parser.Feed("\x1b[?62;4c");
    EXPECT_FALSE(parser.Next(false).has_value());
    EXPECT_TRUE(parser.TakeDeviceAttributes());
    EXPECT_FALSE(parser.TakeDeviceAttributes()) << "taking clears it";
}

}  // namespace
}  // namespace vague::host::term
