#include "host/pixels/scaling.h"

#include "host/pixels/fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vague::host {

ScalePlan PlanScaling(int source_width, int source_height, int output_width, int output_height) {
    ScalePlan plan;
    if (source_width <= 0 || source_height <= 0 || output_width <= 0 || output_height <= 0)
        return plan;
    // The largest 4:3 rectangle inside the output, to the nearest pixel.
    Size fit = Fit4x3(output_width, output_height, Rounding::kNearest);
    plan.width = std::clamp(fit.width, 1, output_width);
    plan.height = std::clamp(fit.height, 1, output_height);
    plan.height = std::clamp(plan.height, 1, output_height);
    plan.x = (output_width - plan.width) / 2;
    plan.y = (output_height - plan.height) / 2;
    // Whole multiples per axis that fit; the linear step then stretches by
    // less than one source pixel's worth, so no pixel is lost or doubled.
    plan.prescaled_width = source_width * std::max(1, plan.width / source_width);
    plan.prescaled_height = source_height * std::max(1, plan.height / source_height);
    return plan;
}

namespace {
// a and b mixed, `w`/256 of b; all four 8-bit channels at once, two at a time.
// Without branches, so that loops over a row vectorise.
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    std::uint32_t v = 256 - w;
    std::uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    std::uint32_t ag =
        ((((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w)) & 0xFF00FF00u;
    return rb | ag;
}
}  // namespace

void SharpScaler::MakeTaps(std::vector<Tap>& taps, int source, int factor, int output) {
    // Output pixel o samples the enlarged picture at its centre u; a linear
    // filter mixes the two enlarged pixels around u, each of which is the
    // source pixel it was repeated from.
    const int enlarged = source * factor;
    taps.resize(std::size_t(output));
    for (int o = 0; o < output; ++o) {
        double u = (o + 0.5) * double(enlarged) / double(output) - 0.5;
        double floor_u = std::floor(u);
        int i0 = int(floor_u);
        int weight = int(std::lround((u - floor_u) * 256.0));
        int i1 = i0 + 1;
        i0 = std::clamp(i0, 0, enlarged - 1);
        i1 = std::clamp(i1, 0, enlarged - 1);
        if (weight >= 256) {
            i0 = i1;
            weight = 0;
        }
        Tap tap{i0 / factor, i1 / factor, std::uint32_t(weight)};
        if (tap.first == tap.second)
            tap.weight = 0;
        taps[o] = tap;
    }
}

void SharpScaler::Prepare(const ScalePlan& plan, int source_width, int source_height) {
    const int x_factor = std::max(1, plan.prescaled_width / source_width);
    const int y_factor = std::max(1, plan.prescaled_height / source_height);
    if (source_width == source_width_ && source_height == source_height_ && plan.width == width_ &&
        plan.height == height_ && x_factor == x_factor_ && y_factor == y_factor_)
        return;
    source_width_ = source_width;
    source_height_ = source_height;
    width_ = plan.width;
    height_ = plan.height;
    x_factor_ = x_factor;
    y_factor_ = y_factor;
    MakeTaps(columns_, source_width, x_factor, plan.width);
    MakeTaps(rows_, source_height, y_factor, plan.height);
    stretched_rows_.resize(std::size_t(source_height) * plan.width);
}

void SharpScaler::Scale(const ScalePlan& plan, const std::uint32_t* pixels, int source_width,
                        int source_height, std::uint32_t* out, int out_pitch) {
    Prepare(plan, source_width, source_height);
    int first = 0, end = 0;
    ScaleRows(plan, pixels, source_width, source_height, out, out_pitch, 0, source_height - 1,
              &first, &end);
}

void SharpScaler::ScaleRows(const ScalePlan& plan, const std::uint32_t* pixels, int source_width,
                            int source_height, std::uint32_t* out, int out_pitch, int first,
                            int last, int* out_first, int* out_end) {
    Prepare(plan, source_width, source_height);
    first = std::max(first, 0);
    last = std::min(last, source_height - 1);
    *out_first = *out_end = 0;
    if (first > last)
        return;
    // Each source row stretched across once, then each output row is one of
    // them or a mix of two neighbours.
    for (int y = first; y <= last; ++y) {
        const std::uint32_t* in = pixels + std::size_t(y) * source_width;
        std::uint32_t* row = stretched_rows_.data() + std::size_t(y) * width_;
        for (int x = 0; x < width_; ++x) {
            const Tap& t = columns_[std::size_t(x)];
            row[x] = Mix(in[t.first], in[t.second], t.weight);
        }
    }
    bool any = false;
    for (int y = 0; y < height_; ++y) {
        const Tap& t = rows_[std::size_t(y)];
        bool reached = (t.first >= first && t.first <= last) ||
                       (t.weight != 0 && t.second >= first && t.second <= last);
        if (!reached)
            continue;
        if (!any)
            *out_first = y;
        any = true;
        *out_end = y + 1;
        const std::uint32_t* a = stretched_rows_.data() + std::size_t(t.first) * width_;
        std::uint32_t* dest = out + std::size_t(y) * out_pitch;
        if (t.weight == 0) {
            std::memcpy(dest, a, std::size_t(width_) * sizeof *dest);
            continue;
        }
        const std::uint32_t* b = stretched_rows_.data() + std::size_t(t.second) * width_;
        for (int x = 0; x < width_; ++x)
            dest[x] = Mix(a[x], b[x], t.weight);
    }
}

}  // namespace vague::host
