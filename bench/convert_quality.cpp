// The quality meter of bench/convert_peers.sh: how close a converted
// picture, as the program shows it, is to a reference.
//
//   bench_convert_quality REFERENCE.png CANDIDATE.pcx|CANDIDATE.png
//
// The reference is the photo resized to 320x200 (any depth libvips reads).
// The candidate's colours go through the DAC as the program sends them: each
// 8-bit component v is shown as level v >> 2 of 63. Printed: the PSNR in dB
// over RGB after a Gaussian blur of sigma 1 pixel on linear light (a viewer
// who sees dithering as the colour it averages to), and the mean CIEDE2000
// difference in CIELAB (D65), unblurred.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef VAGUE_HAVE_CONVERTER
#include <vips/vips.h>

#include "convert/pcx_reader.h"

namespace {

// Turns both pictures into planes of one shape, three interleaved doubles per pixel, so that they
// can be compared value by value. main has one loader fill each plane, blurs copies of them for
// the PSNR, and passes the unblurred planes pixel by pixel through ToLab to DeltaE2000. Of the
// two, just the candidate is cut to 6-bit levels, so what the DAC loses counts against it. The
// loaders refuse other sizes, because the loops after them index both planes alike.
constexpr int kWidth = 320, kHeight = 200;
using Plane = std::vector<double>;  // kWidth x kHeight x 3, linear light 0..1

// The sRGB decoding curve: a straight line near black, a power above it. For example 0.5 gives
// (0.555 / 1.055)^2.4, about 0.214.
double ToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

bool LoadReference(const char* path, Plane& out) {
    VipsImage* image = vips_image_new_from_file(path, nullptr);
    if (!image)
        return false;
    VipsImage* srgb = nullptr;
    VipsImage* floats = nullptr;
    // scRGB is already linear light with white at 1.0, so the reference does not go through
    // ToLinear. The chain stops at the first failure, and a pointer not reached stays null for the
    // clean-up loop below.
    bool ok = vips_colourspace(image, &srgb, VIPS_INTERPRETATION_scRGB, nullptr) == 0 &&
              vips_cast(srgb, &floats, VIPS_FORMAT_DOUBLE, nullptr) == 0 &&
              floats->Xsize == kWidth && floats->Ysize == kHeight && floats->Bands >= 3;
    if (ok) {
        std::size_t size = 0;
        // libvips computes lazily, so the pixels may be decoded only here; a damaged file can pass
        // the checks above and still give null. The buffer belongs to the caller, hence the
        // g_free.
        auto* data = static_cast<double*>(vips_image_write_to_memory(floats, &size));
        ok = data != nullptr;
        if (ok) {
            out.resize(std::size_t(kWidth) * kHeight * 3);
            // Stepping by Bands skips alpha: with 4 bands, pixel 10 is read from 40 to 42 and
            // stored at 30 to 32. The clamp keeps values within the peak of 1.0 that the PSNR
            // assumes.
            for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i)
                for (int c = 0; c < 3; ++c)
                    out[i * 3 + c] = std::clamp(data[i * floats->Bands + c], 0.0, 1.0);
            g_free(data);
        }
    }
    for (VipsImage* p : {image, srgb, floats})
        if (p)
            g_object_unref(p);
    return ok;
}

// 8-bit sRGB of the candidate, through the DAC.
bool LoadCandidate(const std::string& path, Plane& out) {
    std::vector<std::uint8_t> rgb;
    // The ending alone picks the reader, and its case matters: a name in ".PCX" goes to libvips.
    if (path.size() > 4 && path.substr(path.size() - 4) == ".pcx") {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
        vague::convert::RgbPicture picture;
        std::string error;
        if (!vague::convert::ReadAnyPcx(file, 1 << 20, picture, error) || picture.width != kWidth ||
            picture.height != kHeight) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return false;
        }
        rgb = picture.rgb;
    } else {
        VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
        VipsImage* srgb = nullptr;
        // Unlike the reference, the candidate is wanted as gamma-coded 8-bit values, since the DAC
        // shift applies to those and not to linear light.
        if (!image || vips_colourspace(image, &srgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
            return false;
        std::size_t size = 0;
        auto* data = static_cast<std::uint8_t*>(vips_image_write_to_memory(srgb, &size));
        if (!data || srgb->Xsize != kWidth || srgb->Ysize != kHeight)
            return false;
        for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(data[i * srgb->Bands + c]);
        g_free(data);
        g_object_unref(srgb);
        g_object_unref(image);
    }
    out.resize(rgb.size());
    // Drop to the DAC level first, then decode: 255 becomes 63 and so exactly 1.0, 128 becomes 32
    // / 63 = 0.508, and 0 to 3 all become black.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        out[i] = ToLinear((rgb[i] >> 2) / 63.0);
    return true;
}

// Separable Gaussian, sigma 1, radius 4, edges repeated.
Plane Blur(const Plane& in) {
    double kernel[9], sum = 0;
    for (int i = -4; i <= 4; ++i)
        sum += kernel[i + 4] = std::exp(-i * i / 2.0);
    // Dividing by the sum, about 2.507, makes the weights add up to 1, so a flat area keeps its
    // brightness. The centre weight becomes about 0.399.
    for (double& k : kernel)
        k /= sum;
    Plane tmp(in.size()), out(in.size());
    auto at = [](int x, int y) { return (std::size_t(y) * kWidth + x) * 3; };
    // Rows first, into tmp, then columns from tmp: 9 + 9 products a value instead of 81. Writing
    // back into the input would feed blurred neighbours to later pixels.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int i = -4; i <= 4; ++i)
                    v += kernel[i + 4] * in[at(std::clamp(x + i, 0, kWidth - 1), y) + c];
                tmp[at(x, y) + c] = v;
            }
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int i = -4; i <= 4; ++i)
                    v += kernel[i + 4] * tmp[at(x, std::clamp(y + i, 0, kHeight - 1)) + c];
                out[at(x, y) + c] = v;
            }
    return out;
}

struct Lab {
    double l, a, b;
};

// Takes three linear values, not gamma-coded ones. White (1, 1, 1) gives X, Y and Z equal to the
// divisors below, so f is 1 for each and the result is l = 100, a = b = 0.
Lab ToLab(const double* rgb) {
    double x = 0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2];
    double y = 0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2];
    double z = 0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2];
    auto f = [](double t) {
        // The two branches meet at the threshold, where both give 24 / 116; the straight part
        // avoids the cube root's endless slope at 0.
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    double fx = f(x / 0.95047), fy = f(y), fz = f(z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// CIEDE2000, as Sharma, Wu and Dalal give it (kL = kC = kH = 1).
double DeltaE2000(const Lab& p, const Lab& q) {
    const double pi = 3.14159265358979323846;
    auto deg = [&](double r) { return r * 180 / pi; };
    auto rad = [&](double d) { return d * pi / 180; };
    double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b), cm = (c1 + c2) / 2;
    // Stretches the a axis for greyish pairs: at zero chroma g is 0.5 and a grows by half, at high
    // chroma g nears 0. The 25^7 term also keeps the divisor above zero.
    double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
    double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    double c1p = std::hypot(a1, p.b), c2p = std::hypot(a2, q.b);
    auto hue = [&](double b, double a) {
        if (b == 0 && a == 0)
            return 0.0;
        double h = deg(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    double dl = q.l - p.l, dc = c2p - c1p, dh = 0;
    // Hues wrap at 360, so take the short way round: from 350 to 10 the raw difference is -340,
    // which becomes 20. A grey has no hue, so dh stays 0.
    if (c1p * c2p != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    double dhh = 2 * std::sqrt(c1p * c2p) * std::sin(rad(dh / 2));
    // If one colour is grey its hue is 0, so the plain sum is the other's hue. Otherwise the mean
    // must lie on the short arc: 350 and 10 give 0, not 180.
    double lm = (p.l + q.l) / 2, cmp = (c1p + c2p) / 2, hm = h1 + h2;
    if (c1p * c2p != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hm = (h1 + h2) / 2;
        else
            hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    double t = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
               0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
    // A bell around hue 275, the blues, where chroma and hue differences interact; away from it
    // dtheta, and with it rt, fades to nothing.
    double dtheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
    double rc = 2 * std::sqrt(std::pow(cmp, 7) / (std::pow(cmp, 7) + std::pow(25.0, 7)));
    // Equals 1 at mid lightness and grows towards both ends, about 1.75 at lm = 100, so the same
    // dl counts for less there.
    double sl = 1 + 0.015 * std::pow(lm - 50, 2) / std::sqrt(20 + std::pow(lm - 50, 2));
    double sc = 1 + 0.045 * cmp, sh = 1 + 0.015 * cmp * t;
    double rt = -std::sin(rad(2 * dtheta)) * rc;
    return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(dhh / sh, 2) +
                     rt * (dc / sc) * (dhh / sh));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s REFERENCE.png CANDIDATE.pcx|.png\n", argv[0]);
        return 64;
    }
    if (VIPS_INIT(argv[0]) != 0)
        return 69;
    Plane reference, candidate;
    if (!LoadReference(argv[1], reference) || !LoadCandidate(argv[2], candidate)) {
        std::fprintf(stderr, "cannot read %s or %s as 320x200 pictures\n", argv[1], argv[2]);
        return 65;
    }
    Plane a = Blur(reference), b = Blur(candidate);
    double squared = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        squared += (a[i] - b[i]) * (a[i] - b[i]);
    // The peak is 1.0, so a mean squared error of 0.001 gives 30 dB. Identical pictures divide by
    // zero and print as inf.
    double psnr = 10 * std::log10(1.0 / (squared / double(a.size())));
    double delta = 0;
    for (std::size_t i = 0; i < reference.size(); i += 3)
        delta += DeltaE2000(ToLab(&reference[i]), ToLab(&candidate[i]));
    // delta was summed once per pixel, squared once per component, hence the division by three
    // here.
    std::printf("%.2f %.3f\n", psnr, delta / double(reference.size() / 3));
    return 0;
}

#else

// Returns the same code as a failed libvips start, so a script can tell a meter that cannot run
// from unreadable pictures (65).
int main() {
    std::fputs("bench_convert_quality: this build has no converter\n", stderr);
    return 69;
}

#endif
