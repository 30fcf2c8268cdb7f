#include "host/png_writer.h"

#include <png.h>

#include <cstring>

namespace vague::host {

namespace {
// libpng's simplified interface reports failures in the image structure
// instead of jumping out of the caller.
bool Write(png_image& image, const std::string& path, const void* pixels, const void* colormap,
           std::string& error) {
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, colormap)) {
        error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}
}  // namespace

bool WritePalettePng(const std::string& path, int width, int height, const std::uint8_t* pixels,
                     const std::uint8_t* palette, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    return Write(image, path, pixels, palette, error);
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
