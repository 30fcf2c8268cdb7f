#pragma once
// What the terminal host puts on the terminal, as cells, and the bytes that
// bring a terminal from one frame to the next.
//
// Text mode: the 80x25 cells of text memory, each character as its glyph in
// UTF-8 and each attribute's colours from the DAC (through the attribute
// palette), centred in the terminal; a terminal smaller than 80x25 shows the
// top left part (clipped, never wrapped). The terminal's own cursor stands at
// the CRTC cursor location, underline or block after the CRTC cursor lines.
//
// Mode 13h: the 320x200 picture fitted to the largest 4:3 area of the
// terminal, two pixels a cell with the upper half block U+2580 (foreground
// the upper pixel, background the lower), at most 640x240 cells: twice the
// size at which every pixel of the picture has a cell of its own (320
// columns, and 120 rows for its 200 rows shown at 4:3), which fills the 4:3
// area of any terminal a person reads; beyond it cells only repeat pixels.
// A frame stores only the cells the text screen or the picture can cover,
// so work and memory follow what is drawn, not the size the terminal
// reports (up to 65535x65535); the rest of the terminal stays blank. Resampling weights each source
// pixel by its share of the target pixel and by how much it stands out from
// their mean, so a line one pixel thin stays visible at any size instead of
// vanishing between samples or fading into its surroundings.
//
// FrameWriter keeps what the terminal shows and writes only the cells that
// changed, with as few colour changes and cursor moves as it can, the whole
// frame inside one synchronized update (mode 2026) where the terminal has it.

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/term_color.h"
#include "platform/machine.h"

namespace vague::host::term {

constexpr char32_t kUpperHalf = U'\u2580';
constexpr char32_t kLowerHalf = U'\u2584';
constexpr char32_t kFullBlock = U'\u2588';

struct Cell {
    char32_t glyph = U' ';
    std::uint32_t fg = kDefaultColor;
    std::uint32_t bg = kDefaultColor;
    bool blink = false;
    bool operator==(const Cell&) const = default;
};

enum class CursorShape { kUnderline, kBlock };

struct Frame {
    int columns = 0;  // the terminal's size
    int rows = 0;
    // The part of the terminal that the text screen or the picture can
    // cover; only its cells are stored, every other cell is blank.
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<Cell> cells;  // width x height, row by row
    bool cursor_visible = false;
    int cursor_column = 0;
    int cursor_row = 0;
    CursorShape cursor_shape = CursorShape::kUnderline;

    // The terminal's size (negative sizes count as 0), every cell blank.
    void Reset(int new_columns, int new_rows);
    bool Holds(int column, int row) const {
        return column >= left && column < left + width && row >= top && row < top + height;
    }
    // A stored cell: one that Holds.
    Cell& At(int column, int row) { return cells[Index(column, row)]; }
    // Any cell of the terminal; blank outside the stored part.
    const Cell& At(int column, int row) const {
        static const Cell kBlank{};
        return Holds(column, row) ? cells[Index(column, row)] : kBlank;
    }

  private:
    std::size_t Index(int column, int row) const {
        return std::size_t(row - top) * std::size_t(width) + std::size_t(column - left);
    }
};

// Where the 80x25 text screen stands in a terminal of the given size, and
// whether it had to be clipped.
struct TextPlacement {
    int left = 0;
    int top = 0;
    bool clipped = false;
};
TextPlacement PlaceText(int columns, int rows);

// The largest 4:3 area in a terminal of the given size, in cells (each cell
// two pixels high, pixels taken as square), at most kMaxPictureColumns x
// kMaxPictureRows and centred: its position and size in pixels.
constexpr int kMaxPictureColumns = 640;
constexpr int kMaxPictureRows = 240;
struct PictureArea {
    int left = 0;    // cells
    int top = 0;     // cells
    int width = 0;   // pixels = cells
    int height = 0;  // pixels = 2 * cells, always even
};
PictureArea FitPicture(int columns, int rows);

// Resamples an 8-bit RGB picture to another size (see the header comment).
// The weights of both axes are computed once per size.
class Resampler {
  public:
    void Resample(const std::vector<Rgb>& source, int source_width, int source_height,
                  std::vector<Rgb>& target, int target_width, int target_height);

  private:
    // Target pixel i takes source pixels first[i] ... first[i] + count[i] - 1,
    // each weighted by its share of the target pixel (weights from
    // offset[i] on).
    struct Axis {
        int source = 0, target = 0;
        std::vector<int> first, count, offset;
        std::vector<float> weights;
    };
    static void Prepare(Axis& axis, int source, int target);

    Axis x_, y_;
    std::vector<float> line_;    // one source row, three floats a pixel
    std::vector<float> rows_;    // after the horizontal pass: source_height x target_width x 3
    std::vector<float> column_;  // one column of rows_, three floats a pixel
};

// Draws the machine's screen (text mode or mode 13h) into `frame`, which has
// the terminal's size already.
class Renderer {
  public:
    explicit Renderer(ColorDepth depth) : depth_(depth) {}
    void Draw(const Machine& machine, Frame& frame);
    // True when the last text-mode draw had to leave out a character of the
    // 80x25 screen (blanks cut away do not count).
    bool clipped() const { return clipped_; }

  private:
    void DrawText(const Machine& machine, Frame& frame);
    void DrawMode13(const Machine& machine, Frame& frame);

    ColorDepth depth_;
    bool clipped_ = false;
    Resampler resampler_;
    std::vector<Rgb> source_, target_;
};

class FrameWriter {
  public:
    struct Options {
        ColorDepth depth = ColorDepth::kTrueColor;
        bool synchronized = true;    // wrap each frame in mode 2026
        bool linux_console = false;  // cursor shape by the console's own sequence
    };
    explicit FrameWriter(Options options) : options_(options) {}

    // Appends to `out` the bytes that turn what the terminal shows into
    // `next`; nothing at all when they are the same.
    void Write(const Frame& next, std::string& out);
    // The terminal's content and modes are unknown (after a resize, a resume
    // or a start): the next Write clears it and draws every cell.
    void Invalidate();

    // Largest change of a colour component (0-255) that a 24-bit picture
    // cell may drift by before it is redrawn.
    static constexpr int kTrueColorTolerance = 6;

  private:
    bool LooksTheSame(const Cell& a, const Cell& b) const;
    void MoveTo(int column, int row, std::string& out);
    void PutCell(const Cell& cell, std::string& out);
    void SetColors(std::uint32_t fg, std::uint32_t bg, bool blink, std::string& out);

    Options options_;
    Frame shown_;
    bool valid_ = false;
    // The terminal's state as the bytes written so far leave it; -1 and
    // `colors_known_` false where it is not known.
    int column_ = -1, row_ = -1;
    bool colors_known_ = false;
    std::uint32_t fg_ = kDefaultColor, bg_ = kDefaultColor;
    bool blink_ = false;
    bool cursor_known_ = false;
    bool cursor_visible_ = false;
    CursorShape cursor_shape_ = CursorShape::kUnderline;
    bool shape_known_ = false;
};

}  // namespace vague::host::term
