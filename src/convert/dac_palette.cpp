/*
 * Reduces a picture to at most 256 colours that the DAC can show and gives each pixel the index of
 * one of them. The distinct colours are tallied once into weighted points, and the boxes hold
 * indices into that one list, so a split moves indices and not colours. The box means become the
 * starting centres, k-means moves them, and rounding to levels rewrites them as the colours shown.
 * Only then are the pixels mapped, so the plain and the dithered path both measure against the
 * final palette.
 */
#include "convert/dac_palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace vague::convert {

namespace {

// An index is stored in one byte of `content`, so 256 is also the most it can address.
constexpr int kColours = 256;
constexpr int kRefinements = 12;

// One distinct colour, its components from 0 to 255, weighted by the number of pixels that have
// it.
struct Point {
    float c[3];
    float weight;
};

float Distance(const float* a, const float* b) {
    float dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

struct Box {
    std::vector<int> points;
    double error = 0;  // weighted squared error around the mean
    float mean[3] = {0, 0, 0};
};

// Gets the error without a second pass: the weighted squares less the squared sum over the weight.
// One pixel each of 10 and 20 gives 500 - 30 * 30 / 2 = 50, which is 25 for either side of the
// mean 15. The box must hold a point, or the weight divides by zero.
void Measure(const std::vector<Point>& points, Box& box) {
    double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0}, weight = 0;
    for (int i : box.points) {
        const Point& p = points[i];
        weight += p.weight;
        for (int c = 0; c < 3; ++c) {
            sum[c] += p.weight * p.c[c];
            squares[c] += p.weight * double(p.c[c]) * p.c[c];
        }
    }
    box.error = 0;
    for (int c = 0; c < 3; ++c) {
        box.mean[c] = float(sum[c] / weight);
        box.error += squares[c] - sum[c] * sum[c] / weight;
    }
}

// Splits the box where the two halves' squared error, along the axis of
// most spread, is least; false when it holds one colour.
bool Split(const std::vector<Point>& points, Box& box, Box& other) {
    if (box.points.size() < 2)
        return false;
    int axis = 0;
    double spread[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        double weight = 0, sum = 0, squares = 0;
        for (int i : box.points) {
            weight += points[i].weight;
            sum += points[i].weight * points[i].c[c];
            squares += points[i].weight * double(points[i].c[c]) * points[i].c[c];
        }
        spread[c] = squares - sum * sum / weight;
        if (spread[c] > spread[axis])
            axis = c;
    }
    std::sort(box.points.begin(), box.points.end(),
              [&](int a, int b) { return points[a].c[axis] < points[b].c[axis]; });
    const std::size_t n = box.points.size();
    double total_w = 0, total_s = 0, total_q = 0;
    for (int i : box.points) {
        const Point& p = points[i];
        total_w += p.weight, total_s += p.weight * p.c[axis],
            total_q += p.weight * double(p.c[axis]) * p.c[axis];
    }
    double w = 0, s = 0, q = 0, best = std::numeric_limits<double>::max();
    std::size_t cut = 1;
    // The left half grows by a point a step and the right half is what remains of the totals.
    // Stopping before the last point keeps both halves filled, so `rw` stays above zero. For
    // single pixels at 10, 20 and 100, a cut after 10 costs 3200 and one after 20 costs 50, so
    // `cut` becomes 2.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const Point& p = points[box.points[k]];
        w += p.weight, s += p.weight * p.c[axis], q += p.weight * double(p.c[axis]) * p.c[axis];
        double rw = total_w - w, rs = total_s - s, rq = total_q - q;
        double error = (q - s * s / w) + (rq - rs * rs / rw);
        if (error < best) {
            best = error;
            cut = k + 1;
        }
    }
    // The tail has to be copied out before the resize drops it.
    other.points.assign(box.points.begin() + std::ptrdiff_t(cut), box.points.end());
    box.points.resize(cut);
    Measure(points, box);
    Measure(points, other);
    return true;
}

// A tie goes to the lowest index, so when two centres round to the same levels the later one gets
// no pixels.
int Nearest(const float* colour, const std::vector<std::array<float, 3>>& centres) {
    int best = 0;
    float best_d = std::numeric_limits<float>::max();
    for (std::size_t k = 0; k < centres.size(); ++k) {
        float d = Distance(colour, centres[k].data());
        if (d < best_d) {
            best_d = d;
            best = int(k);
        }
    }
    return best;
}

std::uint8_t Level(float v) {
    return std::uint8_t(std::clamp(int(std::lround(v * 63.0f / 255.0f)), 0, 63));
}

}  // namespace

int ChooseDacPalette(const std::vector<std::uint8_t>& rgb, int width, int height, DitherMode dither,
                     DacPalette& palette, std::vector<std::uint8_t>& content) {
    const std::size_t pixels = std::size_t(width) * height;
    // The picture's colours, each with its count.
    std::vector<Point> points;
    {
        std::unordered_map<std::uint32_t, int> index;
        index.reserve(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = &rgb[3 * i];
            std::uint32_t key = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            // A colour seen before keeps its place, and only its weight grows.
            auto [it, fresh] = index.emplace(key, int(points.size()));
            if (fresh)
                points.push_back({{float(p[0]), float(p[1]), float(p[2])}, 0.0f});
            points[it->second].weight += 1;
        }
    }

    std::vector<Box> boxes(1);
    boxes[0].points.resize(points.size());
    std::iota(boxes[0].points.begin(), boxes[0].points.end(), 0);
    Measure(points, boxes[0]);
    while (int(boxes.size()) < kColours) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.error < b.error; });
        // With zero as the largest error each box is down to one colour, so a picture of few
        // colours ends with fewer than 256 entries.
        if (worst->error <= 0)
            break;
        Box other;
        if (!Split(points, *worst, other))
            break;
        // This may move the boxes in memory, so `worst` is looked up afresh each round.
        boxes.push_back(std::move(other));
    }
    std::vector<std::array<float, 3>> centres;
    centres.reserve(boxes.size());
    for (const Box& box : boxes)
        centres.push_back({box.mean[0], box.mean[1], box.mean[2]});

    // k-means: each centre moves to the mean of the colours nearest it.
    std::vector<int> owner(points.size());
    for (int round = 0; round < kRefinements; ++round) {
        // Three weighted sums and, last, the weight. The centres stay fixed while the points are
        // assigned and move only afterwards.
        std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
        for (std::size_t i = 0; i < points.size(); ++i) {
            owner[i] = Nearest(points[i].c, centres);
            auto& s = sums[owner[i]];
            for (int c = 0; c < 3; ++c)
                s[c] += points[i].weight * points[i].c[c];
            s[3] += points[i].weight;
        }
        // A centre that owns no colours stays where it was, which also avoids dividing by zero.
        for (std::size_t k = 0; k < centres.size(); ++k)
            if (sums[k][3] > 0)
                for (int c = 0; c < 3; ++c)
                    centres[k][c] = float(sums[k][c] / sums[k][3]);
    }

    // The DAC's levels, and their colours as the program shows them.
    const int used = int(centres.size());
    for (int k = 0; k < used; ++k) {
        for (int c = 0; c < 3; ++c) {
            palette[3 * k + c] = Level(centres[k][c]);
            // A component of 128 becomes level 32, which is shown as 129.5; the mapping below must
            // compare with that.
            centres[k][c] = float(palette[3 * k + c]) * 255.0f / 63.0f;
        }
    }

    content.resize(pixels);
    if (dither == DitherMode::kNone) {
        for (std::size_t i = 0; i < pixels; ++i) {
            float colour[3] = {float(rgb[3 * i]), float(rgb[3 * i + 1]), float(rgb[3 * i + 2])};
            content[i] = std::uint8_t(Nearest(colour, centres));
        }
        return used;
    }
    // Floyd-Steinberg, in alternate directions a row, the error carried at
    // most by a third of the range so that it cannot run away on edges.
    std::vector<float> error(std::size_t(width + 2) * 3 * 2, 0.0f);
    float* here = error.data();
    float* below = error.data() + std::size_t(width + 2) * 3;
    const float kLimit = 255.0f / 3;
    for (int y = 0; y < height; ++y) {
        const bool forward = y % 2 == 0;
        // After a swap this row holds errors already spent on the row above, which must not be
        // added again.
        std::fill(below, below + std::size_t(width + 2) * 3, 0.0f);
        for (int step = 0; step < width; ++step) {
            const int x = forward ? step : width - 1 - step;
            const int dir = forward ? 1 : -1;
            const std::size_t i = std::size_t(y) * width + x;
            float colour[3];
            for (int c = 0; c < 3; ++c) {
                float e = std::clamp(here[3 * (x + 1) + c], -kLimit, kLimit);
                colour[c] = std::clamp(float(rgb[3 * i + c]) + e, 0.0f, 255.0f);
            }
            const int k = Nearest(colour, centres);
            content[i] = std::uint8_t(k);
            // An error of 16 sends 7 to the next pixel of this row and 3, 5 and 1 to the row
            // below. The shares add up to the whole error, and `dir` mirrors them on rows run from
            // right to left.
            for (int c = 0; c < 3; ++c) {
                float e = colour[c] - centres[k][c];
                here[3 * (x + 1 + dir) + c] += e * 7 / 16;
                below[3 * (x + 1 - dir) + c] += e * 3 / 16;
                below[3 * (x + 1) + c] += e * 5 / 16;
                below[3 * (x + 1 + dir) + c] += e * 1 / 16;
            }
        }
        std::swap(here, below);
    }
    return used;
}

}  // namespace vague::convert
