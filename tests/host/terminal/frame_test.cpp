// The terminal host's frames: placement, resampling of mode 13h, the text
// screen as cells, and the diff writer checked against a small terminal
// emulator that interprets its bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/terminal/frame.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "support/test_pc.h"

namespace vague::host::term {
namespace {

// What a terminal shows after the writer's bytes: cells with glyph and
// colours, the cursor and its visibility. It understands exactly the
// sequences a terminal host may send and fails the test on any other. Only
// the cells written since the last clear are stored, so it can stand for a
// terminal of any size.
class Emulator {
  public:
    // The depth given here is what Sgr holds each colour sequence against, so a writer that sends,
    // say, a 24-bit colour to a 256-colour terminal fails the test even if the colour itself is
    // right.
    Emulator(int columns, int rows, ColorDepth depth)
        : depth_(depth), columns_(columns), rows_(rows) {}

    // Control sequences go to Csi and everything else is decoded as one character for Put. The
    // ASSERT macros return only from the function they stand in, so a failure inside Csi or Put
    // marks the test as failed while this loop goes on with the next bytes. Cursor, colours and
    // cells carry over between calls, as on a real terminal, but a sequence must not be split over
    // two calls.
    void Feed(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            auto c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1B) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
                std::size_t j = i + 2;
                // A CSI sequence ends at the first byte from 40h to 7Eh. Digits, ';', '?' and the
                // space all lie below that range, so they stay part of the parameters.
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E))
                    ++j;
                ASSERT_LT(j, bytes.size()) << "a cut-off sequence";
                // For ESC[48;5;16m the final byte is at i + 9, so the parameters are the seven
                // characters "48;5;16" and the final byte is 'm'.
                Csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
                i = j + 1;
                continue;
            }
            std::size_t length = 0;
            auto glyph = cp437::DecodeUtf8(std::string_view(bytes).substr(i), length);
            ASSERT_TRUE(glyph.has_value()) << "invalid UTF-8 at byte " << i;
            // This also rules out line feed and carriage return, so a frame can change rows only
            // with a cursor position sequence.
            ASSERT_GE(*glyph, 0x20u) << "a control character in a frame";
            Put(*glyph);
            i += length;
        }
    }

    int columns() const { return columns_; }
    // A place without an entry shows the blank left by the last clear. The reference may point
    // into the map, so it is good only until the next clear.
    const Cell& At(int column, int row) const {
        auto it = written_.find(Key(column, row));
        return it == written_.end() ? blank_ : it->second;
    }
    // Every cell written since the last clear, with its place.
    template <typename F>
    void ForEachWritten(F f) const {
        // This undoes Key: with 23 columns, key 50 is column 4 of row 2. The order of the cells is
        // that of an unordered map, so callers must not depend on it.
        for (const auto& [key, cell] : written_)
            f(int(key % columns_), int(key / columns_), cell);
    }
    bool cursor_visible() const { return cursor_visible_; }
    int column() const { return column_; }
    int row() const { return row_; }
    // Updates opened minus updates closed. It is 0 between frames if each one is closed, and
    // negative if one is closed that was not open.
    int sync_depth() const { return sync_depth_; }

  private:
    // The list starts with a 0 and gains another at each ';', so a missing number reads as 0 and
    // n[0] always exists: "" gives {0}, "38;5;196" gives {38, 5, 196}. Other characters are
    // skipped, such as the space before a final 'q'.
    static std::vector<int> Numbers(const std::string& params) {
        std::vector<int> out{0};
        for (char ch : params) {
            if (ch == ';')
                out.push_back(0);
            else if (ch >= '0' && ch <= '9')
                out.back() = out.back() * 10 + (ch - '0');
        }
        return out;
    }

    // Parameters starting with '?' are private modes and are handled first, since the same final
    // byte means something else without the '?'.
    void Csi(const std::string& params, char final_byte) {
        if (!params.empty() && params[0] == '?') {
            std::vector<int> n = Numbers(params.substr(1));
            if (final_byte == 'h' || final_byte == 'l') {
                bool on = final_byte == 'h';
                // Mode 25 shows or hides the cursor and mode 2026 opens or closes a synchronized
                // update. Other private modes are accepted without effect.
                if (n[0] == 25)
                    cursor_visible_ = on;
                else if (n[0] == 2026)
                    sync_depth_ += on ? 1 : -1;
                return;
            }
            // The only other private sequence allowed is the Linux console's cursor shape, which
            // ends in 'c'. The shape is not recorded, so tests of it must look at the bytes or the
            // frame.
            ASSERT_EQ(final_byte, 'c') << params;
            return;
        }
        std::vector<int> n = Numbers(params);
        switch (final_byte) {
            case 'H':
                // Positions on the wire count from 1 and here from 0, and a missing or zero number
                // counts as 1: "5;9" is row 4, column 8, and no parameters at all mean the top
                // left corner.
                row_ = std::max(n[0], 1) - 1;
                column_ = n.size() > 1 ? std::max(n[1], 1) - 1 : 0;
                break;
            case 'C':
                // Moves right by at least one column and stops at the last one. Cells passed over
                // keep their contents, which lets a writer skip unchanged cells.
                column_ = std::min(column_ + std::max(n[0], 1), columns_ - 1);
                break;
            case 'J':
                // Only the clear of the whole screen is accepted. It forgets the written cells and
                // takes the current colours for the blanks, so a writer has to reset its colours
                // before clearing to get default ones. The cursor stays where it is.
                ASSERT_EQ(n[0], 2);
                written_.clear();
                blank_ = Cell{U' ', fg_, bg_, false};
                break;
            case 'q':
                // The cursor style sequence has a space just before the 'q', and the scan in Feed
                // leaves that space as the last character of the parameters.
                ASSERT_FALSE(params.empty());
                ASSERT_EQ(params.back(), ' ');
                break;
            case 'm':
                Sgr(n);
                break;
            default:
                FAIL() << "unexpected CSI " << params << final_byte;
        }
    }

    // Walks the list left to right, because one sequence may set several attributes and the
    // extended colours use up the numbers after them. A bare ESC[m arrives as {0} and resets
    // everything.
    void Sgr(const std::vector<int>& n) {
        for (std::size_t i = 0; i < n.size(); ++i) {
            int p = n[i];
            if (p == 0) {
                fg_ = bg_ = kDefaultColor;
                blink_ = false;
            } else if (p == 5 || p == 25) {
                blink_ = p == 5;
            } else if (p == 39 || p == 49) {
                (p == 39 ? fg_ : bg_) = kDefaultColor;
            } else if (p == 38 || p == 48) {
                // Foreground and background share this branch, as 38 and 48 take the same numbers
                // after them. The next number picks the form: 2 for red, green and blue, 5 for a
                // palette index.
                std::uint32_t& target = p == 38 ? fg_ : bg_;
                ASSERT_LT(i + 1, n.size());
                if (n[i + 1] == 2) {
                    ASSERT_EQ(depth_, ColorDepth::kTrueColor);
                    ASSERT_LT(i + 4, n.size());
                    // Packed as 0xRRGGBB, the form the frame's cells use at this depth:
                    // 38;2;255;128;0 becomes 0xFF8000. Four numbers are skipped here and the
                    // loop's own step passes the 38 or 48.
                    target = std::uint32_t(n[i + 2] << 16 | n[i + 3] << 8 | n[i + 4]);
                    i += 4;
                } else {
                    ASSERT_EQ(n[i + 1], 5);
                    ASSERT_EQ(depth_, ColorDepth::k256);
                    target = std::uint32_t(n[i + 2]);
                    i += 2;
                }
            } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
                ASSERT_EQ(depth_, ColorDepth::k16);
                // The normal colours 30 to 37 become 0 to 7 and the bright ones 90 to 97 become 8
                // to 15, so 31 is 1 and 91 is 9.
                fg_ = std::uint32_t(p >= 90 ? p - 90 + 8 : p - 30);
            } else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) {
                ASSERT_EQ(depth_, ColorDepth::k16);
                bg_ = std::uint32_t(p >= 100 ? p - 100 + 8 : p - 40);
            } else {
                FAIL() << "unexpected SGR " << p;
            }
        }
    }

    // Stores the glyph with the colours and blink set by the last Sgr, then moves right. A
    // position outside the screen fails instead of being clamped, so a writer's wrong cursor move
    // is noticed.
    void Put(char32_t glyph) {
        ASSERT_GE(row_, 0);
        ASSERT_LT(row_, rows_);
        ASSERT_LT(column_, columns_);
        written_[Key(column_, row_)] = Cell{glyph, fg_, bg_, blink_};
        // Line wrap is off: the last column takes every further character.
        if (column_ < columns_ - 1)
            ++column_;
    }

    // The product is taken in 64 bits because the largest terminal, 65535 by 65535, has about 4.29
    // billion cells, more than a 32-bit int can count.
    std::int64_t Key(int column, int row) const { return std::int64_t(row) * columns_ + column; }

    ColorDepth depth_;
    int columns_, rows_;
    std::unordered_map<std::int64_t, Cell> written_;
    // What unwritten places show; until the first clear it is a default cell.
    Cell blank_;
    int column_ = 0, row_ = 0;
    std::uint32_t fg_ = kDefaultColor, bg_ = kDefaultColor;
    bool blink_ = false;
    bool cursor_visible_ = true;
    int sync_depth_ = 0;
};

// Two cells look the same: half blocks by the colours of their two halves,
// blanks by their background, anything else by glyph and both colours.
std::string Look(const Cell& c) {
    auto hex = [](std::uint32_t v) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%X", v);
        return std::string(buffer);
    };
    // A writer may pick any glyph that gives the same picture, so cells are compared by their
    // upper and lower colours. An upper half block with FF0000 on 0 and a lower half block with 0
    // on FF0000 both become "px FF0000/0".
    switch (c.glyph) {
        case kUpperHalf:
            return "px " + hex(c.fg) + "/" + hex(c.bg);
        case kLowerHalf:
            return "px " + hex(c.bg) + "/" + hex(c.fg);
        case kFullBlock:
            return "px " + hex(c.fg) + "/" + hex(c.fg);
        case U' ':
            // The foreground of a blank cannot be seen and is left out. A blinking blank gets a
            // text of its own, so it does not match a steady one.
            return c.blink ? "blink blank " + hex(c.bg) : "px " + hex(c.bg) + "/" + hex(c.bg);
        default:
            return std::to_string(int(c.glyph)) + " " + hex(c.fg) + "/" + hex(c.bg) +
                   (c.blink ? " blink" : "");
    }
}

// Compares the stored part of the frame cell by cell, then checks that nothing was written beyond
// it and that the update and the cursor are as they should be. It stops at the first wrong cell,
// but only this function returns; a caller with more frames has to ask HasFatalFailure itself.
void ExpectShows(const Emulator& terminal, const Frame& frame) {
    ASSERT_EQ(terminal.columns(), frame.columns);
    for (int row = frame.top; row < frame.top + frame.height; ++row) {
        for (int column = frame.left; column < frame.left + frame.width; ++column) {
            ASSERT_EQ(Look(terminal.At(column, row)), Look(frame.At(column, row)))
                << "cell " << column << "," << row;
        }
    }
    // Outside the stored part the terminal shows blanks of its own colours.
    terminal.ForEachWritten([&](int column, int row, const Cell& cell) {
        // The comparison above covers only the frame's own cells, so a stray glyph elsewhere on
        // the terminal would pass without this check.
        if (!frame.Holds(column, row))
            ADD_FAILURE() << "written outside the frame: " << column << "," << row;
        (void)cell;
    });
    EXPECT_EQ(terminal.sync_depth(), 0) << "every synchronized update is closed";
    EXPECT_EQ(terminal.cursor_visible(), frame.cursor_visible);
    // The place of a hidden cursor does not matter, and a writer may leave it anywhere.
    if (frame.cursor_visible) {
        EXPECT_EQ(terminal.column(), frame.cursor_column);
        EXPECT_EQ(terminal.row(), frame.cursor_row);
    }
}

// A frame like the host draws: a picture of half blocks from a few colours
// with a border of default cells, or text cells.
Frame RandomFrame(std::mt19937& random, int columns, int rows, ColorDepth depth, bool text) {
    // Colours come in the form of the depth: 0xRRGGBB, palette index 16, 66, 116 or 166, or 0, 5,
    // 10 or 15. With only four of them, neighbours and successive frames often agree, which gives
    // the writer runs and unchanged cells to handle.
    Frame f;
    f.Reset(columns, rows);
    const std::uint32_t true_colors[4] = {0x000000, 0xFF0000, 0x00AA00, 0xFFFFFF};
    auto color = [&]() -> std::uint32_t {
        int i = int(random() % 4);
        switch (depth) {
            case ColorDepth::kTrueColor:
                return true_colors[i];
            case ColorDepth::k256:
                return std::uint32_t(16 + i * 50);
            // Leaves the switch for the return below, so the compiler sees a value returned on
            // every path.
            case ColorDepth::k16:
                break;
        }
        return std::uint32_t(i * 5);
    };
    const char32_t glyphs[] = {U'A', U'é', U'\u263A', U' ', U'\u2591'};
    for (int row = 1; row < rows - 1; ++row) {
        for (int column = 1; column < columns - 1; ++column) {
            Cell& c = f.At(column, row);
            if (text) {
                c.glyph = glyphs[random() % 5];
                c.fg = color();
                c.bg = color();
                c.blink = random() % 7 == 0;
            } else {
                c.glyph = kUpperHalf;
                c.fg = color();
                // At least about a third of the cells get two equal halves, which a writer could
                // also show as a blank or a full block; Look accepts each of these.
                c.bg = random() % 3 == 0 ? c.fg : color();
            }
        }
    }
    // Pictures have no cursor. For them the && also skips the random draw, so the sequence of
    // numbers differs between text and pictures, but each run repeats exactly from its seed.
    f.cursor_visible = text && random() % 2;
    f.cursor_column = int(random() % columns);
    f.cursor_row = int(random() % rows);
    f.cursor_shape = random() % 2 ? CursorShape::kBlock : CursorShape::kUnderline;
    return f;
}

// Each frame is written as a difference from the one before, so the terminal is right after frame
// 40 only if the writer's idea of the screen, the colours in force and the cursor have stayed in
// step with it throughout.
TEST(FrameWriter, TheTerminalShowsEveryFrameAfterItsBytesAtEveryDepth) {
    for (ColorDepth depth : {ColorDepth::kTrueColor, ColorDepth::k256, ColorDepth::k16}) {
        for (bool text : {false, true}) {
            SCOPED_TRACE(std::string(text ? "text" : "picture") + " depth " +
                         std::to_string(int(depth)));
            std::mt19937 random(11);
            Emulator terminal(23, 9, depth);
            // The writer and the terminal live for all 40 frames of a run; making either anew
            // inside the loop would leave the differences untested. The options are the depth,
            // synchronized updates on and the Linux console's cursor sequences off.
            FrameWriter writer({depth, true, false});
            for (int i = 0; i < 40; ++i) {
                Frame next = RandomFrame(random, 23, 9, depth, text);
                // Change only a part now and then, as most frames do.
                std::string out;
                writer.Write(next, out);
                terminal.Feed(out);
                ExpectShows(terminal, next);
                // A failed ASSERT in ExpectShows does not end the test by itself. Stopping here
                // keeps one wrong frame from being reported again by all the later ones.
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

TEST(FrameWriter, OnlyChangedCellsAreWrittenAndAnUnchangedFrameCostsNothing) {
    std::mt19937 random(3);
    Frame frame = RandomFrame(random, 40, 12, ColorDepth::kTrueColor, false);
    FrameWriter writer({ColorDepth::kTrueColor, true, false});
    Emulator terminal(40, 12, ColorDepth::kTrueColor);
    std::string first;
    writer.Write(frame, first);
    terminal.Feed(first);
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u) << "a frame opens a synchronized update";

    std::string again;
    // Even the opening and closing of a synchronized update must be left out when there is nothing
    // between them.
    writer.Write(frame, again);
    EXPECT_EQ(again, "") << "nothing changed, nothing written";

    frame.At(20, 6).fg = 0x123456;
    frame.At(20, 6).bg = 0x654321;
    std::string one;
    writer.Write(frame, one);
    terminal.Feed(one);
    ExpectShows(terminal, frame);
    // For example, opening and closing the update take 8 bytes each, the move ESC[7;21H takes 7,
    // both colours in one sequence 31 and the glyph 3, which makes 57. A second cell would not
    // fit.
    EXPECT_LT(one.size(), 60u) << "one changed cell: a move, two colours, one glyph";

    // A size change redraws everything on a cleared screen.
    Frame wider = RandomFrame(random, 50, 12, ColorDepth::kTrueColor, false);
    // A new terminal knows nothing of the earlier frames, while the writer is the one used above.
    // Had it compared with the old 40 columns and left cells out, they would be missing here.
    Emulator resized(50, 12, ColorDepth::kTrueColor);
    std::string all;
    writer.Write(wider, all);
    resized.Feed(all);
    ExpectShows(resized, wider);
}

TEST(FrameWriter, WithoutSynchronizedOutputTheCursorIsHiddenWhileDrawing) {
    Frame frame;
    frame.Reset(10, 3);
    frame.At(2, 1) = Cell{U'x', 3, 0, false};
    frame.cursor_visible = true;
    frame.cursor_column = 5;
    frame.cursor_row = 2;
    // Synchronized updates are off and the Linux console's cursor sequences are on, the reverse of
    // the tests above.
    FrameWriter writer({ColorDepth::k16, false, true});
    Emulator terminal(10, 3, ColorDepth::k16);
    std::string out;
    writer.Write(frame, out);
    terminal.Feed(out);
    ExpectShows(terminal, frame);
    EXPECT_EQ(out.find("\x1b[?2026"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?2c"), std::string::npos) << "the Linux console's underline cursor";
    frame.At(3, 1) = Cell{U'y', 3, 0, false};
    std::string next;
    writer.Write(frame, next);
    // The bytes of a later frame must begin by hiding the cursor, so that it is not seen jumping
    // between the changed cells. ExpectShows then requires that it is visible again, in its own
    // place, at the end.
    EXPECT_EQ(next.rfind("\x1b[?25l", 0), 0u) << next;
    terminal.Feed(next);
    ExpectShows(terminal, frame);
}

TEST(FitPicture, TheLargest43AreaCentredInTheTerminal) {
    struct Case {
        int columns, rows;
        PictureArea expected;
    };
    // Left and top are in cells, width and height in pixels with two to a cell's height. For 80x24
    // there are 48 pixels of height, so the width is 48 * 4 / 3 = 64 and the left edge (80 - 64) /
    // 2 = 8. For 100x60 the width of 100 would give 75 lines, which becomes 74 to fill whole
    // cells: 37 rows, starting at (60 - 37) / 2 = 11.
    const Case cases[] = {
        {80, 24, {8, 0, 64, 48}},      // as high as the terminal
        {200, 50, {33, 0, 133, 100}},  // wide terminal: bars left and right
        {100, 60, {0, 11, 100, 74}},   // tall terminal: bars above and below
        {64, 24, {0, 0, 64, 48}},      // exactly 4:3
        {2, 1, {0, 0, 2, 2}},
        {1000, 300, {180, 30, 640, 480}},          // capped: 640x240 cells at most
        {65535, 65535, {32447, 32647, 640, 480}},  // the largest size a terminal reports
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        PictureArea a = FitPicture(c.columns, c.rows);
        EXPECT_EQ(a.left, c.expected.left);
        EXPECT_EQ(a.top, c.expected.top);
        EXPECT_EQ(a.width, c.expected.width);
        EXPECT_EQ(a.height, c.expected.height);
        EXPECT_LE(a.left + a.width, c.columns);
        // The height is halved because each terminal row holds two picture lines.
        EXPECT_LE(a.top + a.height / 2, c.rows);
    }
}

// A plain mean of the three parts, enough to tell a line from its ground. Red on the dark blue
// gives 85 against 26, a contrast of 59.
int Brightness(Rgb c) {
    return (c.r + c.g + c.b) / 3;
}

// Draws a single line at many places, shrinks the picture and looks across it for the pixel that
// differs most from the ground. At least 40 percent of the contrast must remain. A plain average
// would not do: at width 64 each pixel covers five columns, so a white line on black would fall to
// 255 / 5 = 51, below the 102 asked for.
TEST(Resampler, AOnePixelLineStaysVisibleAtEverySizeAndPlace) {
    struct Case {
        const char* name;
        Rgb ground, line;
    };
    const Case cases[] = {
        {"white line on black", {0, 0, 0}, {255, 255, 255}},
        {"black line on white", {255, 255, 255}, {0, 0, 0}},
        {"red line on dark blue", {0, 0, 80}, {255, 0, 0}},
    };
    const int widths[] = {64, 107, 133, 319};
    const int heights[] = {48, 100, 150};
    Resampler resampler;
    std::vector<Rgb> source(320 * 200), target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int contrast = std::abs(Brightness(c.line) - Brightness(c.ground));
        for (int width : widths) {
            // Steps of 11 move the line through different positions within a target pixel; at
            // width 64, where a pixel spans five columns, all five offsets occur.
            for (int x = 0; x < 320; x += 11) {
                std::fill(source.begin(), source.end(), c.ground);
                for (int y = 0; y < 200; ++y)
                    source[y * 320 + x] = c.line;
                resampler.Resample(source, 320, 200, target, width, 48);
                int best = 0;
                // One row from the middle of the 48 is enough, since the source is the same on
                // every line.
                for (int i = 0; i < width; ++i)
                    best = std::max(
                        best, std::abs(Brightness(target[24 * width + i]) - Brightness(c.ground)));
                ASSERT_GE(best, contrast * 4 / 10)
                    << "vertical line at x=" << x << " into width " << width;
            }
        }
        for (int height : heights) {
            for (int y = 0; y < 200; y += 9) {
                std::fill(source.begin(), source.end(), c.ground);
                for (int x = 0; x < 320; ++x)
                    source[y * 320 + x] = c.line;
                resampler.Resample(source, 320, 200, target, 80, height);
                int best = 0;
                // The same search turned by a right angle: down column 40 of a picture 80 wide.
                for (int i = 0; i < height; ++i)
                    best = std::max(
                        best, std::abs(Brightness(target[i * 80 + 40]) - Brightness(c.ground)));
                ASSERT_GE(best, contrast * 4 / 10)
                    << "horizontal line at y=" << y << " into height " << height;
            }
        }
    }
}

// The counterpart of the test above: whatever keeps thin lines visible must not alter plain areas,
// exact copies or whole-number enlargements.
TEST(Resampler, FlatAreasStayFlatAndTheSameSizeIsACopy) {
    std::mt19937 random(5);
    std::vector<Rgb> source(320 * 200), target;
    for (Rgb& p : source)
        p = {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
    Resampler resampler;
    resampler.Resample(source, 320, 200, target, 320, 200);
    EXPECT_EQ(target, source);
    // Twice the size: every pixel becomes a 2x2 block of itself.
    resampler.Resample(source, 320, 200, target, 640, 400);
    // Both steps are odd, so the samples fall on either column and either row of the 2x2 blocks.
    for (int y = 0; y < 400; y += 37)
        for (int x = 0; x < 640; x += 13)
            ASSERT_EQ(target[y * 640 + x], source[(y / 2) * 320 + x / 2]);
    std::fill(source.begin(), source.end(), Rgb{10, 200, 30});
    // Neither 97 nor 58 divides the source evenly, so pixels are cut at fractions. The weights
    // must still add up exactly, or rounding would turn 200 into 199 in places.
    resampler.Resample(source, 320, 200, target, 97, 58);
    for (const Rgb& p : target)
        ASSERT_EQ(p, (Rgb{10, 200, 30}));
    // A smooth ramp keeps its order: no ringing, no reversal.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            source[y * 320 + x] = {std::uint8_t(x * 255 / 319), 0, 0};
    resampler.Resample(source, 320, 200, target, 77, 40);
    for (int x = 1; x < 77; ++x)
        EXPECT_GE(target[20 * 77 + x].r, target[20 * 77 + x - 1].r);
}

TEST(Renderer, TextScreenCellsGlyphsColoursAndCursor) {
    testing::TestPc pc;
    std::uint8_t* text = pc.machine.text_memory();
    // Codes of the PC's character set, including some below 20h that are control codes elsewhere
    // but have glyphs on the PC. They must reach the frame as Unicode characters, with 00h as a
    // blank.
    const std::uint8_t row0[] = {'H', 0x82, 0x01, 0x00, 0xB0};  // H é ☺ blank ░
    for (int i = 0; i < 5; ++i) {
        // Each cell of text memory is two bytes, the character and then its attribute, so a row of
        // 80 takes 160 bytes.
        text[i * 2] = row0[i];
        text[i * 2 + 1] = 0x1E;  // yellow on blue
    }
    text[24 * 160 + 79 * 2] = 'Z';
    // CFh is 1100 1111 in binary: bit 7 for blinking, 4 (red) in bits 4 to 6 and 15 (white) in the
    // low four.
    text[24 * 160 + 79 * 2 + 1] = 0xCF;  // blinking white on red
    // The cursor's place is one number counted in cells, its high byte in CRTC register 0Eh and
    // its low byte in 0Fh. 81 is 1 * 80 + 1.
    pc::Out(0x3D4, 0x0E);
    pc::Out(0x3D5, 0x00);
    pc::Out(0x3D4, 0x0F);
    pc::Out(0x3D5, 81);  // row 1, column 1

    Renderer renderer(ColorDepth::kTrueColor);
    Frame frame;
    frame.Reset(100, 31);  // 10 columns and 3 rows around the screen
    renderer.Draw(pc.machine, frame);
    EXPECT_FALSE(renderer.clipped());
    const char32_t expected[] = {U'H', U'é', U'\u263A', U' ', U'\u2591'};
    for (int i = 0; i < 5; ++i) {
        // The 80x25 screen is centred, at column (100 - 80) / 2 = 10 and row (31 - 25) / 2 = 3.
        // The same offsets put the 'Z' at 89,27 and the cursor at 11,4.
        const Cell& c = frame.At(10 + i, 3);
        EXPECT_EQ(c.glyph, expected[i]) << i;
        EXPECT_EQ(c.fg, 0xFFFF55u);
        EXPECT_EQ(c.bg, 0x0000AAu);
    }
    const Cell& z = frame.At(89, 27);
    EXPECT_EQ(z.glyph, U'Z');
    EXPECT_TRUE(z.blink);
    EXPECT_EQ(z.bg, 0xAA0000u) << "bit 7 blinks; the background keeps three bits";
    EXPECT_EQ(frame.At(9, 3), Cell{}) << "outside the screen: the terminal's own colours";
    EXPECT_TRUE(frame.cursor_visible);
    EXPECT_EQ(frame.cursor_column, 11);
    EXPECT_EQ(frame.cursor_row, 4);
    EXPECT_EQ(frame.cursor_shape, CursorShape::kUnderline) << "lines 0Dh-0Eh of 16";

    // A DAC change shows at once: colour 1 (blue) is DAC entry 1.
    pc::Out(0x3C8, 1);
    // After the entry number, the DAC takes red, green and blue in turn, each from 0 to 63. So 63,
    // 0, 0 is full red, shown as FF0000.
    pc::Out(0x3C9, 63);
    pc::Out(0x3C9, 0);
    pc::Out(0x3C9, 0);
    renderer.Draw(pc.machine, frame);
    EXPECT_EQ(frame.At(10, 3).bg, 0xFF0000u);

    struct Shape {
        std::uint8_t start, end;
        bool visible;
        CursorShape shape;
    };
    const Shape shapes[] = {{0x0D, 0x0E, true, CursorShape::kUnderline},
                            {0x00, 0x0F, true, CursorShape::kBlock},
                            {0x06, 0x0F, true, CursorShape::kBlock},
                            {0x2D, 0x0E, false, CursorShape::kUnderline},
                            {0x0E, 0x0D, false, CursorShape::kUnderline}};
    for (const Shape& s : shapes) {
        pc::Out(0x3D4, 0x0A);
        pc::Out(0x3D5, s.start);
        pc::Out(0x3D4, 0x0B);
        pc::Out(0x3D5, s.end);
        renderer.Draw(pc.machine, frame);
        EXPECT_EQ(frame.cursor_visible, s.visible) << int(s.start) << "-" << int(s.end);
        if (s.visible) {
            EXPECT_EQ(frame.cursor_shape, s.shape) << int(s.start) << "-" << int(s.end);
        }
    }

    // Smaller than 80x25: the top left part, flagged as clipped.
    Frame small;
    // With no room to centre, the screen starts at 0,0. The 'Z' in the last corner is cut away,
    // which is what sets the flag.
    small.Reset(60, 20);
    renderer.Draw(pc.machine, small);
    EXPECT_TRUE(renderer.clipped());
    EXPECT_EQ(small.At(0, 0).glyph, U'H');
    EXPECT_EQ(small.At(59, 19).glyph, U' ');
}

// The notice at exit that the terminal clipped the screen is owed only
// when a character was cut away, not blanks (spaces, 00h, FFh, in any
// colour): an 80x24 terminal loses nothing of a screen whose last row is
// empty.
TEST(Renderer, ClippedOnlyWhenACharacterIsCut) {
    struct Mark {
        int column, row;
        std::uint8_t ch, attr;
    };
    // The cases sit on both sides of the cut: 60x20 shows columns 0 to 59 and rows 0 to 19, so a
    // mark at 59,19 is kept, while 60,0 and 0,20 are lost.
    struct Case {
        const char* what;
        int columns, rows;
        std::vector<Mark> marks;  // on a screen of blanks (07h)
        bool clipped;
    } cases[] = {
        {"80x24, last row empty", 80, 24, {{0, 0, 'A', 0x07}, {79, 23, 'B', 0x07}}, false},
        {"80x24, text in the last row", 80, 24, {{40, 24, 'Z', 0x07}}, true},
        {"80x24, last row only blanks in colour",
         80,
         24,
         {{0, 24, ' ', 0x4F}, {1, 24, 0x00, 0x1E}, {2, 24, 0xFF, 0x70}},
         false},
        {"79x25, text in the last column", 79, 25, {{79, 3, '.', 0x07}}, true},
        {"79x25, last column empty", 79, 25, {{78, 3, 'x', 0x07}}, false},
        {"60x20, text inside only", 60, 20, {{59, 19, 'y', 0x07}}, false},
        {"60x20, text right of the cut", 60, 20, {{60, 0, 'r', 0x07}}, true},
        {"60x20, text below the cut", 60, 20, {{0, 20, 'b', 0x07}}, true},
        {"80x25, nothing cut", 80, 25, {{79, 24, 'q', 0x07}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new PC for each case, so that no marks of an earlier case are left on its screen.
        testing::TestPc pc;
        std::uint8_t* text = pc.machine.text_memory();
        for (const Mark& m : c.marks) {
            text[m.row * 160 + m.column * 2] = m.ch;
            text[m.row * 160 + m.column * 2 + 1] = m.attr;
        }
        Renderer renderer(ColorDepth::kTrueColor);
        Frame frame;
        frame.Reset(c.columns, c.rows);
        renderer.Draw(pc.machine, frame);
        EXPECT_EQ(renderer.clipped(), c.clipped);
    }
}

// On 80x24 the picture is 64x48 pixels from column 8, so it covers columns 8 to 71 and the cells
// at 7 and 72 must stay default. The red starts halfway down, at terminal row 12, so row 0 is
// black on top and row 23 is red in both halves.
TEST(Renderer, Mode13FillsTheFittedAreaWithHalfBlocks) {
    testing::TestPc pc;
    pc.machine.vga().SetMode(0x13);
    std::uint8_t* g = pc.machine.graphics_memory();
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            g[y * 320 + x] = 4;  // the lower half red (default palette: colour 4)
    Renderer renderer(ColorDepth::kTrueColor);
    Frame frame;
    frame.Reset(80, 24);
    renderer.Draw(pc.machine, frame);
    EXPECT_FALSE(frame.cursor_visible);
    EXPECT_EQ(frame.At(7, 0), Cell{}) << "left of the 64-column picture";
    EXPECT_EQ(frame.At(72, 0), Cell{}) << "right of it";
    EXPECT_EQ(frame.At(8, 0).glyph, kUpperHalf);
    EXPECT_EQ(frame.At(8, 0).fg, 0x000000u);
    EXPECT_EQ(frame.At(40, 23).fg, 0xAA0000u);
    EXPECT_EQ(frame.At(40, 23).bg, 0xAA0000u);
}

}  // namespace
}  // namespace vague::host::term

namespace vague::host::term {
namespace {

// Any size a terminal may report (TIOCGWINSZ gives up to 65535x65535): the
// screen is drawn and written whole, while the frame stores and the writer
// writes only what the text screen or the capped picture covers.
TEST(Frame, EveryReportedSizeIsDrawnWithWorkAndMemoryBoundedByWhatIsShown) {
    struct Case {
        int columns, rows;
    };
    // Besides ordinary sizes these are empty, negative, one cell wide or high, and the largest in
    // one or both directions.
    const Case cases[] = {{0, 0},     {1, 1},  {80, 24},    {65535, 65535}, {65535, 1},
                          {1, 65535}, {-5, 3}, {65535, 24}, {200, 65535}};
    // The text screen and the largest picture, and the bytes of a first
    // frame of them: at most a cursor move, colours and a glyph each.
    constexpr std::size_t kMaxCells = std::size_t(kMaxPictureColumns) * kMaxPictureRows;
    // The bound holds for every size in the list because it depends only on the capped picture. A
    // frame that stored or wrote all of a 65535x65535 terminal would exceed it many times over.
    constexpr std::size_t kMaxBytes = kMaxCells * 60 + 4096;
    testing::TestPc pc;
    std::uint8_t* text = pc.machine.text_memory();
    for (int i = 0; i < 80 * 25; ++i) {
        text[i * 2] = std::uint8_t('A' + i % 26);
        text[i * 2 + 1] = 0x1E;
    }
    for (const Case& c : cases) {
        for (bool graphics : {false, true}) {
            SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                         (graphics ? " mode 13h" : " text"));
            if (graphics) {
                pc.machine.vga().SetMode(0x13);
                std::uint8_t* g = pc.machine.graphics_memory();
                for (int i = 0; i < 320 * 200; ++i)
                    g[i] = std::uint8_t(i % 7 == 0 ? 15 : 1);
            } else {
                pc.machine.vga().SetMode(0x03);
                // The characters are written again after each switch to text mode, as a run in
                // mode 13h may lie between this one and the last.
                for (int i = 0; i < 80 * 25; ++i)
                    text[i * 2] = std::uint8_t('A' + i % 26);
            }
            Renderer renderer(ColorDepth::kTrueColor);
            Frame frame;
            frame.Reset(c.columns, c.rows);
            EXPECT_EQ(frame.columns, std::max(c.columns, 0));
            EXPECT_EQ(frame.rows, std::max(c.rows, 0));
            EXPECT_LE(frame.cells.size(), kMaxCells);
            renderer.Draw(pc.machine, frame);
            FrameWriter writer({ColorDepth::kTrueColor, true, false});
            std::string out;
            writer.Write(frame, out);
            EXPECT_LE(out.size(), kMaxBytes);
            // Takes the frame's clamped size, not the reported one, which can be negative;
            // ExpectShows requires the columns to be equal.
            Emulator terminal(frame.columns, frame.rows, ColorDepth::kTrueColor);
            terminal.Feed(out);
            ExpectShows(terminal, frame);

            if (graphics) {
                // The picture centred in its capped 4:3 area, every cell of
                // it drawn.
                PictureArea area = FitPicture(frame.columns, frame.rows);
                EXPECT_LE(area.width, kMaxPictureColumns);
                EXPECT_LE(area.height, 2 * kMaxPictureRows);
                // A frame without columns or rows has no corner cells to look at.
                if (frame.columns > 0 && frame.rows > 0) {
                    EXPECT_EQ(area.left, (frame.columns - area.width) / 2);
                    EXPECT_EQ(area.top, std::max(0, (frame.rows - area.height / 2) / 2));
                    int last_row = std::min(frame.rows, area.top + area.height / 2) - 1;
                    EXPECT_EQ(frame.At(area.left, area.top).glyph, kUpperHalf);
                    // Together with the line before, this checks opposite corners of the picture,
                    // so a drawing that stops short in either direction is noticed.
                    EXPECT_EQ(frame.At(area.left + area.width - 1, last_row).glyph, kUpperHalf);
                }
            } else if (frame.columns >= 80 && frame.rows >= 25) {
                TextPlacement place = PlaceText(frame.columns, frame.rows);
                EXPECT_EQ(frame.At(place.left, place.top).glyph, U'A');
                // The last character of the screen is number 24 * 80 + 79 = 1999, and 1999 % 26 is
                // 23, an 'X'. Smaller terminals cut this corner off, hence the condition.
                EXPECT_EQ(frame.At(place.left + 79, place.top + 24).glyph, U'A' + 1999 % 26);
            }
        }
    }
    // The largest picture: twice the size at which every pixel has a cell.
    PictureArea huge = FitPicture(65535, 65535);
    EXPECT_EQ(huge.width, kMaxPictureColumns);
    EXPECT_EQ(huge.height, 2 * kMaxPictureRows);
}

// In true colour the writer may leave a cell alone while its colour is close enough to what the
// terminal shows. The difference must be taken from the colour last sent, not from the previous
// frame: each step here is a single level, so comparing frames would find no reason to redraw and
// the error would grow to 60.
TEST(FrameWriter, ASlowlyDriftingTrueColourCellIsRedrawnBeforeItsErrorShows) {
    Frame frame;
    frame.Reset(4, 1);
    for (int column = 0; column < 4; ++column)
        frame.At(column, 0) = Cell{kUpperHalf, 0x404040, 0x808080, false};
    FrameWriter writer({ColorDepth::kTrueColor, true, false});
    Emulator terminal(4, 1, ColorDepth::kTrueColor);
    std::string out;
    writer.Write(frame, out);
    terminal.Feed(out);
    int redraws = 0;
    for (int step = 1; step <= 60; ++step) {
        // The upper half of cell 1 brightens by one level a frame.
        std::uint32_t v = 0x40 + std::uint32_t(step);
        frame.At(1, 0).fg = v << 16 | v << 8 | v;
        out.clear();
        writer.Write(frame, out);
        redraws += !out.empty();
        terminal.Feed(out);
        const Cell& shown = terminal.At(1, 0);
        // The writer may draw the cell as a lower half block with its colours exchanged; the upper
        // half is then the background.
        std::uint32_t shown_top = shown.glyph == kLowerHalf ? shown.bg : shown.fg;
        // The colour is grey, so the lowest byte gives the level. As the cell only brightens, the
        // terminal can lag behind but must not be ahead, hence no negative error.
        int error = int(v) - int(shown_top & 0xFF);
        ASSERT_GE(error, 0);
        ASSERT_LE(error, FrameWriter::kTrueColorTolerance) << "step " << step;
    }
    // With a tolerance of 4, for example, a redraw is due at least every fifth step, so 60 steps
    // need 12 or more, and this limit allows at most 16.
    EXPECT_LT(redraws, 60 / FrameWriter::kTrueColorTolerance + 2) << "not every frame";
    EXPECT_GE(redraws, 60 / (FrameWriter::kTrueColorTolerance + 1)) << "but often enough";
    // Other depths map colours to palette entries and redraw on any change.
    FrameWriter palette_writer({ColorDepth::k256, true, false});
    frame.At(1, 0) = Cell{kUpperHalf, 17, 16, false};
    out.clear();
    palette_writer.Write(frame, out);
    // Entries 17 and 18 are one apart as numbers, but a palette index says nothing about how close
    // two colours are, so the tolerance must not apply.
    frame.At(1, 0).fg = 18;
    out.clear();
    palette_writer.Write(frame, out);
    EXPECT_FALSE(out.empty());
}

}  // namespace
}  // namespace vague::host::term
