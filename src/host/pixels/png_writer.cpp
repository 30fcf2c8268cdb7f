#include "host/pixels/png_writer.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "common/output_file.h"

namespace vague::host {

namespace {
// Encodes into memory with libpng's simplified interface (which reports
// failures in the image structure instead of jumping out of the caller).
// One pass: a buffer as large as libpng's bound for the image (the size
// query would encode it twice).
bool Encode(png_image& image, const void* pixels, const void* colormap,
            std::vector<std::uint8_t>& out, std::string& error) {
    out.resize(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = out.size();
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    out.resize(size);
    return true;
}

// Encodes, then writes the new file through the output file unit, so a
// file is either complete under its name or not there at all.
bool Write(png_image& image, const std::string& path, const void* pixels, const void* colormap,
           std::string& error) {
    std::vector<std::uint8_t> encoded;
    if (!Encode(image, pixels, colormap, encoded, error)) {
        error = "cannot write " + path + ": " + error;
        return false;
    }
    return common::WriteNewFile(
        path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()),
        error);
}

png_image PaletteImage(int width, int height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    return image;
}
}  // namespace

bool WritePalettePng(const std::string& path, int width, int height, const std::uint8_t* pixels,
                     const std::uint8_t* palette, std::string& error) {
    png_image image = PaletteImage(width, height);
    return Write(image, path, pixels, palette, error);
}

bool EncodePalettePng(int width, int height, const std::uint8_t* pixels,
                      const std::uint8_t* palette, bool fast, std::vector<std::uint8_t>& out,
                      std::string& error) {
    png_image image = PaletteImage(width, height);
    if (fast)
        image.flags = PNG_IMAGE_FLAG_FAST;
    return Encode(image, pixels, palette, out, error);
}

bool WriteRgbPng(const std::string& path, int width, int height, const std::uint8_t* rgb,
                 std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    return Write(image, path, rgb, nullptr, error);
}

}  // namespace vague::host
