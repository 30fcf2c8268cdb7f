/*
 * Resizes an 8-bit sRGB crop in two separable passes while its rows stream in. The constructor
 * works out, once for each axis, which source pixels feed an output pixel and with what weights.
 * AddRow decodes a row through a table, filters it across and spreads the result over running
 * sums, which Finish encodes back to bytes. The row counter and first_output_ only move forward,
 * so an object serves one pass over one picture, starting at its row 0.
 */
#include "convert/resample.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vague::convert {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Lanczos3(double x) {
    x = std::abs(x);
    // The formula below is 0 / 0 at the centre, where its limit is 1.
    if (x < 1e-9)
        return 1;
    if (x >= 3)
        return 0;
    double px = kPi * x;
    // sinc(x) * sinc(x / 3) with the two divisors px and px / 3 merged into one.
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

const std::array<float, 256>& ToLinear() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            double v = i / 255.0;
            t[i] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// Linear light back to 8-bit sRGB, by a table fine enough that every
// 8-bit step is told apart (4096 steps of linear light, interpolated).
std::uint8_t ToSrgb(float linear) {
    // Near black, where the curve is steepest, one step of 1/4096 rises by 12.92 * 255 / 4096,
    // about 0.8 of an output level. Entry 4096 gives the last interval its right end.
    static const std::array<float, 4097> table = [] {
        std::array<float, 4097> t{};
        for (int i = 0; i <= 4096; ++i) {
            double v = i / 4096.0;
            t[i] = float(255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055));
        }
        return t;
    }();
    // The kernel's negative lobes can push a sum below 0 or above 1, so both ends are cut before
    // the value becomes an index. Written as a negation, the test also sends NaN to 0.
    if (!(linear > 0))
        return 0;
    if (linear >= 1)
        return 255;
    float at = linear * 4096;
    int i = int(at);
    float v = table[i] + (table[std::min(i + 1, 4096)] - table[i]) * (at - float(i));
    return std::uint8_t(std::clamp(int(std::lround(v)), 0, 255));
}

}  // namespace

// Both sizes must be above zero: the scale is inverted and indices are clamped to in_size - 1.
LinearResampler::Taps LinearResampler::MakeTaps(int in_size, int out_size) {
    Taps taps;
    const double scale = double(out_size) / in_size;
    // Shrinking widens the kernel to cover the source pixels of one output.
    const double stretch = scale < 1 ? 1 / scale : 1;
    const double support = 3 * stretch;
    taps.width = int(std::ceil(support * 2)) + 1;
    taps.first.resize(out_size);
    taps.count.resize(out_size);
    taps.weights.assign(std::size_t(out_size) * taps.width, 0.0f);
    std::vector<double> w(taps.width);
    for (int o = 0; o < out_size; ++o) {
        // Pixel centres sit at half positions. For 4 pixels to 2, scale is 0.5 and support 6:
        // output 0 centres at 0.5, first is -5 and count 12, source indices -5 to 6.
        const double centre = (o + 0.5) / scale - 0.5;
        int first = int(std::floor(centre - support)) + 1;
        int count = 0;
        double sum = 0;
        for (int k = 0; k < taps.width; ++k) {
            double weight = Lanczos3((first + k - centre) / stretch);
            w[k] = weight;
            sum += weight;
            if (weight != 0)
                count = k + 1;
        }
        // Past the edges the edge pixel repeats: its weight is added to the
        // edge's, so that every tap reads inside the source.
        std::vector<double> folded(taps.width, 0.0);
        int lo = in_size, hi = -1;
        for (int k = 0; k < count; ++k) {
            int at = std::clamp(first + k, 0, in_size - 1);
            lo = std::min(lo, at);
            hi = std::max(hi, at);
        }
        // Slots count from lo. In the 4 to 2 example, indices -5 to 0 share slot 0 and 3 to 6
        // share slot 3, leaving four taps.
        for (int k = 0; k < count; ++k)
            folded[std::clamp(first + k, 0, in_size - 1) - lo] += w[k];
        taps.first[o] = lo;
        taps.count[o] = hi - lo + 1;
        // Dividing by the sum makes the weights add up to 1, so a flat area keeps its level.
        for (int k = 0; k < taps.count[o]; ++k)
            taps.weights[std::size_t(o) * taps.width + k] = float(folded[k] / sum);
    }
    return taps;
}

LinearResampler::LinearResampler(int left, int top, int width, int height, int out_width,
                                 int out_height)
    : left_(left),
      top_(top),
      width_(width),
      height_(height),
      out_width_(out_width),
      out_height_(out_height),
      across_(MakeTaps(width, out_width)),
      down_(MakeTaps(height, out_height)),
      sums_(std::size_t(out_height) * out_width * 3),
      line_(std::size_t(width) * 3),
      filtered_(std::size_t(out_width) * 3) {}

void LinearResampler::AddRow(const std::uint8_t* pixels, int stride) {
    // The counter advances for skipped rows too, since it is the only record of the position in
    // the source.
    const int y = next_row_++ - top_;
    if (y < 0 || y >= height_)
        return;
    const auto& linear = ToLinear();
    const std::uint8_t* p = pixels + std::size_t(left_) * stride;
    for (int x = 0; x < width_; ++x, p += stride) {
        line_[3 * x] = linear[p[0]];
        line_[3 * x + 1] = linear[p[1]];
        line_[3 * x + 2] = linear[p[2]];
    }
    float* out = filtered_.data();
    for (int o = 0; o < out_width_; ++o) {
        const float* w = &across_.weights[std::size_t(o) * across_.width];
        const float* in = &line_[std::size_t(across_.first[o]) * 3];
        float r = 0, g = 0, b = 0;
        for (int k = 0; k < across_.count[o]; ++k, in += 3) {
            r += w[k] * in[0];
            g += w[k] * in[1];
            b += w[k] * in[2];
        }
        out[3 * o] = r;
        out[3 * o + 1] = g;
        out[3 * o + 2] = b;
    }
    // The row adds its share to every output row whose taps reach it.
    const std::size_t row = std::size_t(out_width_) * 3;
    // Outputs whose last tap lies above this row are finished for good, which holds only because
    // rows arrive in order. Tap starts never decrease from one output to the next, so the loop
    // below can stop at the first output that starts after y.
    while (first_output_ < out_height_ &&
           down_.first[first_output_] + down_.count[first_output_] <= y)
        ++first_output_;
    for (int o = first_output_; o < out_height_ && down_.first[o] <= y; ++o) {
        if (y - down_.first[o] >= down_.count[o])
            continue;
        float w = down_.weights[std::size_t(o) * down_.width + (y - down_.first[o])];
        float* sum = &sums_[std::size_t(o) * row];
        for (std::size_t i = 0; i < row; ++i)
            sum[i] += w * out[i];
    }
}

std::vector<std::uint8_t> LinearResampler::Finish() {
    std::vector<std::uint8_t> rgb(sums_.size());
    for (std::size_t i = 0; i < sums_.size(); ++i)
        rgb[i] = ToSrgb(sums_[i]);
    return rgb;
}

}  // namespace vague::convert
