// Makes the desktop's pictures of vague from one frame of the program's own
// animation (a headless snapshot of the sample, 320x200): the application
// icon as PNGs in the hicolor sizes and as a scalable SVG, and the
// screenshot of the AppStream metainfo. Run by the build.
//
// Usage: make_art FRAME.png OUT_DIR
//   OUT_DIR/icons/hicolor/NxN/apps/vague.png   (N: 16 22 24 32 48 64 128 256)
//   OUT_DIR/icons/hicolor/scalable/apps/vague.svg
//   OUT_DIR/screenshot.png                     (640x480, the frame at 4:3)
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/pixels/png_writer.h"

namespace {

struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // red, green, blue
    const std::uint8_t* at(int x, int y) const { return &pixels[(std::size_t(y) * width + x) * 3]; }
};

bool Read(const std::string& path, Rgb& frame) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    frame.width = int(image.width);
    frame.height = int(image.height);
    frame.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, frame.pixels.data(), 0, nullptr) != 0;
}

// The square middle of the frame as shown (4:3: 320x200 pixels fill
// 320x240), `n` by `n`, each output pixel the mean of the source area it
// covers (in whole source pixels, weighted by overlap).
Rgb SquareIcon(const Rgb& frame, int n) {
    // In source pixels: the square is 240 shown columns (of 320) wide and
    // all the rows high.
    const double width = frame.width * 0.75, left = (frame.width - width) / 2;
    const double sx = width / n, sy = double(frame.height) / n;
    Rgb icon;
    icon.width = icon.height = n;
    icon.pixels.resize(std::size_t(n) * n * 3);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            double x0 = left + x * sx, x1 = x0 + sx, y0 = y * sy, y1 = y0 + sy;
            double sum[3] = {0, 0, 0}, total = 0;
            for (int v = int(y0); v < y1 && v < frame.height; ++v) {
                double wy = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
                for (int u = int(x0); u < x1 && u < frame.width; ++u) {
                    double w = wy * (std::min<double>(u + 1, x1) - std::max<double>(u, x0));
                    const std::uint8_t* p = frame.at(u, v);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * p[c];
                    total += w;
                }
            }
            for (int c = 0; c < 3; ++c)
                icon.pixels[(std::size_t(y) * n + x) * 3 + c] = std::uint8_t(sum[c] / total + 0.5);
        }
    }
    return icon;
}

// The icon as an SVG of square cells, one rectangle for each run of equal
// cells in a row: the same picture at any size, drawn sharply.
std::string Svg(const Rgb& icon) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 " +
           std::to_string(icon.width) + " " + std::to_string(icon.height) +
           "\" shape-rendering=\"crispEdges\">\n";
    char color[8];
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width;) {
            const std::uint8_t* p = icon.at(x, y);
            int run = 1;
            while (x + run < icon.width && std::equal(p, p + 3, icon.at(x + run, y)))
                ++run;
            std::snprintf(color, sizeof color, "#%02x%02x%02x", p[0], p[1], p[2]);
            svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                   "\" width=\"" + std::to_string(run) + "\" height=\"1\" fill=\"" + color +
                   "\"/>\n";
            x += run;
        }
    }
    return svg + "</svg>\n";
}

// The frame at 640x480, each pixel repeated as the window shows it
// (columns doubled, rows 2 or 3 times in turn).
Rgb Screenshot(const Rgb& frame) {
    Rgb shot;
    shot.width = frame.width * 2;
    shot.height = frame.height * 12 / 5;
    shot.pixels.resize(std::size_t(shot.width) * shot.height * 3);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            std::copy_n(frame.at(x / 2, y * 5 / 12), 3,
                        &shot.pixels[(std::size_t(y) * shot.width + x) * 3]);
    return shot;
}

bool Write(const std::filesystem::path& path, const Rgb& image) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    std::string error;
    if (!vague::host::WriteRgbPng(path.string(), image.width, image.height, image.pixels.data(),
                                  error)) {
        std::fprintf(stderr, "make_art: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: make_art FRAME.png OUT_DIR\n", stderr);
        return 64;
    }
    Rgb frame;
    if (!Read(argv[1], frame) || frame.width < 4 || frame.height < 4) {
        std::fprintf(stderr, "make_art: cannot read the frame %s\n", argv[1]);
        return 66;
    }
    const std::filesystem::path out = argv[2];
    const std::filesystem::path hicolor = out / "icons" / "hicolor";
    for (int n : {16, 22, 24, 32, 48, 64, 128, 256}) {
        std::string size = std::to_string(n) + "x" + std::to_string(n);
        if (!Write(hicolor / size / "apps" / "vague.png", SquareIcon(frame, n)))
            return 73;
    }
    std::filesystem::path svg = hicolor / "scalable" / "apps" / "vague.svg";
    std::filesystem::create_directories(svg.parent_path());
    std::FILE* f = std::fopen(svg.c_str(), "wb");
    std::string text = Svg(SquareIcon(frame, 48));
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_art: cannot write %s\n", svg.c_str());
        return 73;
    }
    return Write(out / "screenshot.png", Screenshot(frame)) ? 0 : 73;
}
