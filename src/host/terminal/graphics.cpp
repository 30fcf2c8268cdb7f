/*
 * Turns a captured 320x200 palette frame into the bytes that show it as real pixels, as a sixel
 * picture or as kitty commands carrying a PNG in base64. PlaceGraphics finds the whole scale k;
 * both encoders take such a k and draw 320k x 240k pixels. The encoders append to the caller's
 * string and keep their work buffers as members, so one encoder object must not run in two threads
 * at once.
 */
#include "host/terminal/graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/core/term_color.h"
#include "host/core/video_view.h"
#include "host/pixels/png_writer.h"
#include "host/terminal/graphics_detect.h"

namespace vague::host::term {

// 80x25 cells of 8x16 pixels leave 640x384 above the last row, so the scale is min(2, 1, 16) = 1:
// 320x240 pixels on 40x15 cells, placed at column 20 and row 4. Sizes of 0 or less give scale 0,
// as does a lone row.
GraphicsPlacement PlaceGraphics(int columns, int rows, int cell_width, int cell_height,
                                int max_width, int max_height) {
    GraphicsPlacement p;
    if (columns <= 0 || rows <= 1 || cell_width <= 0 || cell_height <= 0)
        return p;
    // In 64 bits: a terminal may claim 65535 cells of 65535 pixels.
    std::int64_t width = std::int64_t(columns) * cell_width;
    std::int64_t height = std::int64_t(rows - 1) * cell_height;
    if (max_width > 0)
        width = std::min<std::int64_t>(width, max_width);
    if (max_height > 0)
        height = std::min<std::int64_t>(height, max_height);
    // At most 16 times: 5120x3840 pixels, past any screen.
    std::int64_t scale = std::min<std::int64_t>({width / 320, height / 240, 16});
    if (scale < 1)
        return p;
    p.scale = int(scale);
    p.width = 320 * p.scale;
    p.height = 240 * p.scale;
    int used_columns = (p.width + cell_width - 1) / cell_width;
    int used_rows = (p.height + cell_height - 1) / cell_height;
    p.column = std::max(0, (columns - used_columns) / 2);
    p.row = std::max(0, (rows - 1 - used_rows) / 2);
    return p;
}

const std::array<std::uint8_t, 64>& SixelPercentTable() {
    // For each level in turn, the percent above the previous level's that
    // both conversions bring closest to the window's colour (ties: the
    // smaller percent). A test checks the result for all 64 levels.
    static const std::array<std::uint8_t, 64> table = [] {
        std::array<std::uint8_t, 64> t{};
        int previous = -1;
        for (int v = 0; v < 64; ++v) {
            int target = Expand6(std::uint8_t(v));
            int best = -1, best_error = 1 << 30;
            // Starting above the previous percent keeps the table strictly rising, so no two
            // levels share a percent. The error is the worse of the two conversions: 50 percent
            // gives 127 in one and 128 in the other.
            for (int p = previous + 1; p <= 100; ++p) {
                int error = std::max(std::abs(PercentTo8Xterm(p) - target),
                                     std::abs(PercentTo8Rounded(p) - target));
                if (error < best_error) {
                    best = p;
                    best_error = error;
                }
            }
            t[std::size_t(v)] = std::uint8_t(best);
            previous = best;
        }
        return t;
    }();
    return table;
}

namespace {
// A repeat takes at least three bytes (!4?), so runs of up to three characters are no longer when
// written out.
void AppendRun(std::string& out, char c, int n) {
    if (n <= 3) {
        out.append(std::size_t(n), c);
        return;
    }
    out += '!';
    AppendInt(out, unsigned(n));
    out += c;
}

void AppendNumber(std::string& out, int n) {
    AppendInt(out, unsigned(n));
}
}  // namespace

void SixelEncoder::Encode(const CapturedFrame& frame, int scale, std::string& out) {
    const int width = kPictureWidth * scale;
    const int height = 240 * scale;
    // The second parameter, 1, leaves pixels that no colour sets as they were; the quoted part
    // gives square pixels and the size.
    out += "\x1bP0;1;0q\"1;1;";
    AppendNumber(out, width);
    out += ';';
    AppendNumber(out, height);

    bool used[256] = {};
    for (std::uint8_t p : frame.pixels)
        used[p] = true;
    const auto& percent = SixelPercentTable();
    for (int c = 0; c < 256; ++c) {
        if (!used[c])
            continue;
        out += '#';
        AppendNumber(out, c);
        out += ";2";
        for (int i = 0; i < 3; ++i) {
            out += ';';
            AppendNumber(out, percent[frame.dac[std::size_t(c) * 3 + std::size_t(i)] & 0x3F]);
        }
    }

    // Six rows can give a column at most six colours, so 320 x 6 entries hold the worst band.
    entries_.resize(std::size_t(kPictureWidth) * 6);
    sorted_.resize(entries_.size());
    for (int band = 0; band < height / 6; ++band) {
        const std::uint8_t* rows[6];
        for (int i = 0; i < 6; ++i)
            rows[i] = frame.pixels.data() + SourceRow(band * 6 + i, scale) * kPictureWidth;
        // Every column's colours with their sixel bits, one entry per
        // colour and column.
        std::size_t count = 0;
        start_.fill(0);
        for (int x = 0; x < kPictureWidth; ++x) {
            std::size_t column_start = count;
            for (int i = 0; i < 6; ++i) {
                std::uint8_t c = rows[i][x];
                std::size_t e = column_start;
                // Searches this column's entries only, so that a colour met again in the column
                // adds a bit to its entry instead of making a second one.
                while (e < count && entries_[e].color != c)
                    ++e;
                if (e == count) {
                    entries_[count++] = {std::uint16_t(x), c, 0};
                    // Counted one place up, so that after the running sum start_[c] is where
                    // colour c begins and start_[c + 1] where it ends.
                    ++start_[c + 1];
                }
                // Bit 0 is the top row: a colour in rows 0 and 2 has bits 5 and is written as
                // character 63 + 5, a D.
                entries_[e].bits |= std::uint8_t(1u << i);
            }
        }
        // By colour, each colour's entries in column order.
        for (int c = 0; c < 256; ++c)
            start_[c + 1] += start_[c];
        // A copy moves on as entries are placed; start_ itself must stay whole for the begin and
        // end read below.
        std::array<int, 256> fill;
        std::copy(start_.begin(), start_.begin() + 256, fill.begin());
        for (std::size_t e = 0; e < count; ++e)
            sorted_[std::size_t(fill[entries_[e].color]++)] = entries_[e];

        bool first = true;
        for (int c = 0; c < 256; ++c) {
            int begin = start_[c], end = start_[c + 1];
            if (begin == end)
                continue;
            // $ goes back to the left edge of the same band, where the next colour fills gaps (?)
            // left by the ones before.
            if (!first)
                out += '$';
            first = false;
            out += '#';
            AppendNumber(out, c);
            int x = 0;
            for (int e = begin; e < end;) {
                const Entry& entry = sorted_[std::size_t(e)];
                if (entry.x > x)
                    AppendRun(out, '?', (entry.x - x) * scale);
                int n = 1;
                while (e + n < end && sorted_[std::size_t(e) + std::size_t(n)].x == entry.x + n &&
                       sorted_[std::size_t(e) + std::size_t(n)].bits == entry.bits)
                    ++n;
                AppendRun(out, char(63 + entry.bits), n * scale);
                x = entry.x + n;
                e += n;
            }
        }
        if (band + 1 < height / 6)
            out += '-';
    }
    out += "\x1b\\";
}

// Three bytes make four digits; one byte left over makes two digits and "==", two make three
// digits and "=": "Ma" gives "TWE=".
void AppendBase64(std::string& out, const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    out.reserve(out.size() + (size + 2) / 3 * 4);
    for (; i + 3 <= size; i += 3) {
        std::uint32_t v =
            std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < size) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (i + 1 < size)
            v |= std::uint32_t(data[i + 1]) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

bool KittyEncoder::Encode(const CapturedFrame& frame, int scale, int id, bool tmux,
                          std::string& out) {
    const int width = kPictureWidth * scale;
    const int height = 240 * scale;
    scaled_.resize(std::size_t(width) * std::size_t(height));
    if (!scaler_ || scaler_->width() != width || scaler_->height() != height)
        scaler_.emplace(width, height);
    scaler_->Scale(frame.pixels.data(), scaled_.data());
    std::uint8_t palette[768];
    for (std::size_t i = 0; i < 768; ++i)
        palette[i] = Expand6(frame.dac[i]);

    std::string png_error;
    // Nothing has been appended yet, so on failure `out` is as the caller gave it.
    if (!EncodePalettePng(width, height, scaled_.data(), palette, true, png_, png_error))
        return false;
    base64_.clear();
    AppendBase64(base64_, png_.data(), png_.size());

    // A multiple of 4, so no base64 group is split: 10000 digits go as 4096, 4096 and 1808, with
    // m=1, 1 and 0. Only the first command carries the picture's keys.
    constexpr std::size_t kChunk = 4096;
    for (std::size_t at = 0; at < base64_.size() || at == 0; at += kChunk) {
        bool last = at + kChunk >= base64_.size();
        command_ = "\x1b_G";
        if (at == 0) {
            command_ += "a=T,f=100,q=2,C=1,i=";
            AppendNumber(command_, id);
            command_ += ",p=1,";
        }
        command_ += last ? "m=0;" : "m=1;";
        command_.append(base64_, at, kChunk);
        command_ += "\x1b\\";
        if (tmux)
            out += TmuxPassthrough(command_);
        else
            out += command_;
        if (last)
            break;
    }
    return true;
}

// Upper-case A frees the stored image data as well as taking the pictures off the screen.
std::string KittyDelete(bool tmux) {
    std::string command = "\x1b_Ga=d,d=A,q=2\x1b\\";
    return tmux ? TmuxPassthrough(command) : command;
}

}  // namespace vague::host::term
