#pragma once
// Reads a PNG back for a test, through libpng's plain interface so that
// nothing is converted: the colour type and bit depth as stored, the
// palette entries and the raw palette indexes (or RGB bytes).

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vague::testing {

struct PngImage {
    int width = 0, height = 0, color_type = -1, bit_depth = 0;
    std::vector<std::uint8_t> palette;  // 3 bytes an entry
    std::vector<std::uint8_t> pixels;   // rows top first, as stored
};

inline bool ReadPng(const std::string& path, PngImage& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    out.color_type = png_get_color_type(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &plte, &entries)) {
        for (int i = 0; i < entries; ++i) {
            out.palette.push_back(plte[i].red);
            out.palette.push_back(plte[i].green);
            out.palette.push_back(plte[i].blue);
        }
    }
    std::size_t stride = png_get_rowbytes(png, info);
    out.pixels.assign(stride * std::size_t(out.height), 0);
    rows.resize(std::size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        rows[std::size_t(y)] = out.pixels.data() + stride * std::size_t(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

}  // namespace vague::testing
