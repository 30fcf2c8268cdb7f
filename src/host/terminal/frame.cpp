#include "host/terminal/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/core/term_color.h"
#include "host/core/video_view.h"
#include "host/pixels/fit.h"
#include "platform/cp437.h"

namespace vague::host::term {

namespace {
constexpr int kTextColumns = video::kTextColumns;
constexpr int kTextRows = video::kTextRows;
constexpr int kPictureWidth = video::kGraphicsWidth;
constexpr int kPictureHeight = video::kGraphicsHeight;

// A glyph that needs no ink: blank cells can be written as spaces.
bool IsBlankGlyph(char32_t g) {
    return g == U' ';
}
}  // namespace

void Frame::Reset(int new_columns, int new_rows) {
    columns = std::max(new_columns, 0);
    rows = std::max(new_rows, 0);
    // The box around the text screen's place and the picture's area.
    TextPlacement text = PlaceText(columns, rows);
    PictureArea picture = FitPicture(columns, rows);
    int right = std::min(columns, text.left + kTextColumns);
    int bottom = std::min(rows, text.top + kTextRows);
    left = text.left;
    top = text.top;
    if (picture.width > 0) {
        left = std::min(left, picture.left);
        top = std::min(top, picture.top);
        right = std::max(right, picture.left + picture.width);
        bottom = std::max(bottom, picture.top + picture.height / 2);
    }
    width = std::max(0, right - left);
    height = std::max(0, bottom - top);
    cells.assign(std::size_t(width) * std::size_t(height), Cell{});
    cursor_visible = false;
    cursor_column = cursor_row = 0;
    cursor_shape = CursorShape::kUnderline;
}

TextPlacement PlaceText(int columns, int rows) {
    TextPlacement p;
    p.clipped = columns < kTextColumns || rows < kTextRows;
    p.left = std::max(0, (columns - kTextColumns) / 2);
    p.top = std::max(0, (rows - kTextRows) / 2);
    return p;
}

PictureArea FitPicture(int columns, int rows) {
    PictureArea a;
    if (columns <= 0 || rows <= 0)
        return a;
    // Square pixels: a cell is about half as wide as it is high, and holds
    // two pixels one above the other.
    Size fit = Fit4x3(std::min(columns, kMaxPictureColumns), 2 * std::min(rows, kMaxPictureRows),
                      Rounding::kDown);
    // Whole cells: an even number of pixel rows, at least one cell.
    int width = fit.width, height = std::max(2, fit.height - fit.height % 2);
    a.width = width;
    a.height = height;
    a.left = (columns - width) / 2;
    a.top = (rows - height / 2) / 2;
    return a;
}

void Resampler::Prepare(Axis& axis, int source, int target) {
    if (axis.source == source && axis.target == target)
        return;
    axis.source = source;
    axis.target = target;
    axis.first.assign(std::size_t(target), 0);
    axis.count.assign(std::size_t(target), 0);
    axis.offset.assign(std::size_t(target), 0);
    axis.weights.clear();
    // In units of 1/(source * target) of the whole length: target pixel i
    // spans [i * source, (i + 1) * source), source pixel j spans
    // [j * target, (j + 1) * target).
    for (int i = 0; i < target; ++i) {
        long begin = long(i) * source, end = long(i + 1) * source;
        axis.offset[i] = int(axis.weights.size());
        axis.first[i] = int(begin / target);
        for (int j = axis.first[i]; j < source && long(j) * target < end; ++j) {
            long overlap = std::min(end, long(j + 1) * target) - std::max(begin, long(j) * target);
            if (overlap <= 0)
                break;
            axis.weights.push_back(float(overlap) / float(source));
            ++axis.count[i];
        }
    }
}

namespace {
// How far a colour stands out from the mean, 0 to 1, plus a small floor so
// that a flat area is a plain average.
constexpr float kDeviationFloor = 1.0f / 64.0f;

// One target sample from `count` consecutive source samples (three floats
// each, `stride` floats apart): the coverage-weighted mean, then the
// average again with each weight multiplied by the sample's distance from
// that mean. Samples that stand out (a thin line on a flat ground) so keep
// about half their contrast, whatever share of the target pixel they cover,
// while a flat or smooth area averages as usual.
inline void Combine(const float* samples, std::size_t stride, int count, const float* weights,
                    float* result) {
    const float* s0 = samples;
    bool flat = true;
    for (int t = 1; t < count && flat; ++t) {
        const float* s = samples + t * stride;
        flat = s[0] == s0[0] && s[1] == s0[1] && s[2] == s0[2];
    }
    if (flat) {
        result[0] = s0[0];
        result[1] = s0[1];
        result[2] = s0[2];
        return;
    }
    float mean[3] = {0, 0, 0};
    for (int t = 0; t < count; ++t) {
        const float* s = samples + t * stride;
        mean[0] += weights[t] * s[0];
        mean[1] += weights[t] * s[1];
        mean[2] += weights[t] * s[2];
    }
    float sum[3] = {0, 0, 0};
    float total = 0;
    for (int t = 0; t < count; ++t) {
        const float* s = samples + t * stride;
        float deviation =
            (std::fabs(s[0] - mean[0]) + std::fabs(s[1] - mean[1]) + std::fabs(s[2] - mean[2])) *
            (1.0f / (3.0f * 255.0f));
        float w = weights[t] * (kDeviationFloor + deviation);
        total += w;
        sum[0] += w * s[0];
        sum[1] += w * s[1];
        sum[2] += w * s[2];
    }
    float scale = 1.0f / total;
    result[0] = sum[0] * scale;
    result[1] = sum[1] * scale;
    result[2] = sum[2] * scale;
}

std::uint8_t ToByte(float v) {
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}
}  // namespace

void Resampler::Resample(const std::vector<Rgb>& source, int source_width, int source_height,
                         std::vector<Rgb>& target, int target_width, int target_height) {
    target.assign(std::size_t(std::max(target_width, 0)) * std::max(target_height, 0), Rgb{});
    if (target_width <= 0 || target_height <= 0 || source_width <= 0 || source_height <= 0)
        return;
    Prepare(x_, source_width, target_width);
    Prepare(y_, source_height, target_height);

    // Horizontal pass, on every source row.
    rows_.resize(std::size_t(source_height) * target_width * 3);
    line_.resize(std::size_t(source_width) * 3);
    for (int y = 0; y < source_height; ++y) {
        const Rgb* in = &source[std::size_t(y) * source_width];
        for (int x = 0; x < source_width; ++x) {
            line_[x * 3 + 0] = in[x].r;
            line_[x * 3 + 1] = in[x].g;
            line_[x * 3 + 2] = in[x].b;
        }
        float* out = &rows_[std::size_t(y) * target_width * 3];
        for (int i = 0; i < target_width; ++i) {
            Combine(&line_[std::size_t(x_.first[i]) * 3], 3, x_.count[i], &x_.weights[x_.offset[i]],
                    out + i * 3);
        }
    }
    // Vertical pass, a column at a time.
    column_.resize(std::size_t(source_height) * 3);
    for (int x = 0; x < target_width; ++x) {
        for (int y = 0; y < source_height; ++y) {
            const float* p = &rows_[(std::size_t(y) * target_width + x) * 3];
            column_[y * 3 + 0] = p[0];
            column_[y * 3 + 1] = p[1];
            column_[y * 3 + 2] = p[2];
        }
        for (int i = 0; i < target_height; ++i) {
            float pixel[3];
            Combine(&column_[std::size_t(y_.first[i]) * 3], 3, y_.count[i],
                    &y_.weights[y_.offset[i]], pixel);
            target[std::size_t(i) * target_width + x] = {ToByte(pixel[0]), ToByte(pixel[1]),
                                                         ToByte(pixel[2])};
        }
    }
}

void Renderer::Draw(const Machine& machine, Frame& frame) {
    for (Cell& c : frame.cells)
        c = Cell{};
    frame.cursor_visible = false;
    if (VideoView(machine).graphics())
        DrawMode13(machine, frame);
    else
        DrawText(machine, frame);
}

void Renderer::DrawText(const Machine& machine, Frame& frame) {
    VideoView view(machine);
    std::uint32_t colors[16];
    for (int i = 0; i < 16; ++i)
        colors[i] = MapColor(view.TextRgb(i), depth_);
    TextPlacement place = PlaceText(frame.columns, frame.rows);
    int columns = std::min(kTextColumns, frame.columns - place.left);
    int rows = std::min(kTextRows, frame.rows - place.top);
    // Clipped counts only when text was cut: an 80x24 terminal that loses
    // the empty last row of a screen loses nothing worth a notice.
    clipped_ = false;
    for (int row = 0; place.clipped && row < kTextRows && !clipped_; ++row) {
        for (int column = row < rows ? columns : 0; column < kTextColumns; ++column) {
            std::uint8_t ch = view.Char(column, row);
            if (ch != 0x00 && ch != 0x20 && ch != 0xFF) {
                clipped_ = true;
                break;
            }
        }
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            std::uint8_t ch = view.Char(column, row);
            std::uint8_t attr = view.Attr(column, row);
            Cell& cell = frame.At(place.left + column, place.top + row);
            // 00h and FFh show as blanks, like the space.
            cell.glyph = (ch == 0x00 || ch == 0xFF) ? U' ' : cp437::kGlyphToUnicode[ch];
            cell.fg = colors[attr & 0x0F];
            // Bit 7 blinks (the VGA's default), so the background has three bits.
            cell.bg = colors[(attr >> 4) & 0x07];
            cell.blink = (attr & 0x80) != 0;
        }
    }
    // The CRTC cursor: hidden by bit 5 of its start line, or when its start
    // line is below its end line, or when it stands off the screen.
    int location = view.cursor_cell();
    int start = view.cursor_start();
    int end = view.cursor_end();
    int max_line = view.max_scan_line();
    int column = location % kTextColumns, row = location / kTextColumns;
    if (!view.cursor_hidden() && start <= end && location < kTextColumns * kTextRows &&
        column < columns && row < rows) {
        frame.cursor_visible = true;
        frame.cursor_column = place.left + column;
        frame.cursor_row = place.top + row;
        // Lines in the lower half only: an underline; anything taller: a block.
        frame.cursor_shape = start > max_line / 2 ? CursorShape::kUnderline : CursorShape::kBlock;
    }
}

void Renderer::DrawMode13(const Machine& machine, Frame& frame) {
    PictureArea area = FitPicture(frame.columns, frame.rows);
    if (area.width <= 0 || area.height <= 0)
        return;
    VideoView view(machine);
    Rgb palette[video::kDacEntries];
    for (int i = 0; i < video::kDacEntries; ++i)
        palette[i] = view.PixelRgb(std::uint8_t(i));
    const std::uint8_t* pixels = view.pixels().data();
    source_.resize(kPictureWidth * kPictureHeight);
    for (int i = 0; i < kPictureWidth * kPictureHeight; ++i)
        source_[i] = palette[pixels[i]];
    resampler_.Resample(source_, kPictureWidth, kPictureHeight, target_, area.width, area.height);
    for (int y = 0; y < area.height / 2; ++y) {
        int row = area.top + y;
        if (row >= frame.top + frame.height)
            break;
        for (int x = 0; x < area.width; ++x) {
            Cell& cell = frame.At(area.left + x, row);
            cell.glyph = kUpperHalf;
            cell.fg = MapColor(target_[std::size_t(2 * y) * area.width + x], depth_);
            cell.bg = MapColor(target_[std::size_t(2 * y + 1) * area.width + x], depth_);
        }
    }
}

bool FrameWriter::LooksTheSame(const Cell& a, const Cell& b) const {
    // In 24-bit colour a picture cell whose colours moved by no more than
    // the eye can tell on a terminal is left as it is: the slow drift of a
    // smooth picture then costs no bytes. The shown cell is the reference, so
    // the error never grows beyond the tolerance.
    if (options_.depth != ColorDepth::kTrueColor || a.glyph != kUpperHalf ||
        b.glyph != kUpperHalf || a.blink || b.blink)
        return false;
    auto close = [](std::uint32_t x, std::uint32_t y) {
        if (x == kDefaultColor || y == kDefaultColor)
            return x == y;
        for (int shift = 0; shift < 24; shift += 8) {
            int d = int((x >> shift) & 0xFF) - int((y >> shift) & 0xFF);
            if (d > kTrueColorTolerance || d < -kTrueColorTolerance)
                return false;
        }
        return true;
    };
    return close(a.fg, b.fg) && close(a.bg, b.bg);
}

void FrameWriter::Invalidate() {
    valid_ = false;
    column_ = row_ = -1;
    colors_known_ = false;
    cursor_known_ = false;
    shape_known_ = false;
}

void FrameWriter::MoveTo(int column, int row, std::string& out) {
    if (row == row_ && column == column_)
        return;
    if (row == row_ && column_ >= 0 && column > column_) {
        // Cursor forward: shorter than an absolute move.
        out += "\x1b[";
        if (column - column_ > 1)
            AppendInt(out, column - column_);
        out += 'C';
    } else {
        out += "\x1b[";
        AppendInt(out, row + 1);
        out += ';';
        AppendInt(out, column + 1);
        out += 'H';
    }
    column_ = column;
    row_ = row;
}

void FrameWriter::SetColors(std::uint32_t fg, std::uint32_t bg, bool blink, std::string& out) {
    bool fg_change = !colors_known_ || fg != fg_;
    bool bg_change = !colors_known_ || bg != bg_;
    bool blink_change = !colors_known_ || blink != blink_;
    if (!fg_change && !bg_change && !blink_change)
        return;
    out += "\x1b[";
    bool first = true;
    auto sep = [&] {
        if (!first)
            out += ';';
        first = false;
    };
    if (blink_change) {
        sep();
        out += blink ? "5" : "25";
    }
    if (fg_change) {
        sep();
        AppendColorParams(out, fg, options_.depth, false);
    }
    if (bg_change) {
        sep();
        AppendColorParams(out, bg, options_.depth, true);
    }
    out += 'm';
    fg_ = fg;
    bg_ = bg;
    blink_ = blink;
    colors_known_ = true;
}

void FrameWriter::PutCell(const Cell& cell, std::string& out) {
    char32_t glyph = cell.glyph;
    std::uint32_t fg = cell.fg, bg = cell.bg;
    auto cost = [&](std::uint32_t f, std::uint32_t b, bool fg_matters) {
        if (!colors_known_)
            return 2;
        return int(fg_matters && f != fg_) + int(b != bg_) + int(cell.blink != blink_);
    };
    if (glyph == kUpperHalf) {
        // The same two pixels can be drawn several ways: pick the one that
        // needs the fewest colour changes from the terminal's current ones.
        if (fg == bg) {
            if (colors_known_ && bg_ == bg) {
                glyph = U' ';
                fg = fg_;
            } else if (colors_known_ && fg_ == fg) {
                glyph = kFullBlock;
                bg = bg_;
            } else {
                glyph = U' ';
                fg = colors_known_ ? fg_ : fg;
            }
        } else if (cost(bg, fg, true) < cost(fg, bg, true)) {
            glyph = kLowerHalf;
            std::swap(fg, bg);
        }
    } else if (IsBlankGlyph(glyph) && colors_known_ && !cell.blink) {
        fg = fg_;  // a blank shows no foreground
    }
    SetColors(fg, bg, cell.blink, out);
    cp437::AppendUtf8(out, glyph);
    ++column_;
    if (column_ >= shown_.columns)
        column_ = -1;  // the terminal keeps it at the margin: no longer known
}

void FrameWriter::Write(const Frame& next, std::string& out) {
    std::string body;
    if (next.columns != shown_.columns || next.rows != shown_.rows)
        Invalidate();
    if (!valid_) {
        body += "\x1b[0m\x1b[2J";
        colors_known_ = true;
        fg_ = bg_ = kDefaultColor;
        blink_ = false;
        column_ = row_ = -1;
        shown_.Reset(next.columns, next.rows);
        valid_ = true;
    }
    bool hide_while_drawing = !options_.synchronized;
    bool hidden = false;
    // Only the stored part can differ: the rest of the terminal is blank
    // since the clear above and stays so.
    for (int row = next.top; row < next.top + next.height; ++row) {
        for (int column = next.left; column < next.left + next.width; ++column) {
            const Cell& want = next.At(column, row);
            Cell& have = shown_.At(column, row);
            if (want == have || LooksTheSame(want, have))
                continue;
            if (hide_while_drawing && !hidden && (!cursor_known_ || cursor_visible_)) {
                body += "\x1b[?25l";
                cursor_visible_ = false;
                cursor_known_ = true;
                hidden = true;
            }
            MoveTo(column, row, body);
            PutCell(want, body);
            have = want;
        }
    }
    // The cursor last: its place, shape and visibility.
    if (next.cursor_visible) {
        bool moved = next.cursor_column != column_ || next.cursor_row != row_;
        if (moved)
            MoveTo(next.cursor_column, next.cursor_row, body);
        if (!shape_known_ || next.cursor_shape != cursor_shape_) {
            if (options_.linux_console)
                body += next.cursor_shape == CursorShape::kBlock ? "\x1b[?6c" : "\x1b[?2c";
            else
                body += next.cursor_shape == CursorShape::kBlock ? "\x1b[1 q" : "\x1b[3 q";
            cursor_shape_ = next.cursor_shape;
            shape_known_ = true;
        }
        if (!cursor_known_ || !cursor_visible_) {
            body += "\x1b[?25h";
            cursor_visible_ = true;
            cursor_known_ = true;
        }
    } else if (!cursor_known_ || cursor_visible_) {
        body += "\x1b[?25l";
        cursor_visible_ = false;
        cursor_known_ = true;
    }
    shown_.cursor_visible = next.cursor_visible;
    shown_.cursor_column = next.cursor_column;
    shown_.cursor_row = next.cursor_row;
    shown_.cursor_shape = next.cursor_shape;
    if (body.empty())
        return;
    if (options_.synchronized)
        out += "\x1b[?2026h";
    out += body;
    if (options_.synchronized)
        out += "\x1b[?2026l";
}

}  // namespace vague::host::term
