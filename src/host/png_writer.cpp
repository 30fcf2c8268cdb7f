#include "host/png_writer.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "host/output_file.h"

namespace vague::host {

namespace {
// Encodes into memory with libpng's simplified interface (which reports
// failures in the image structure instead of jumping out of the caller),
// then writes the new file through the output file unit, so a file is
// either complete under its name or not there at all.
bool Write(png_image& image, const std::string& path, const void* pixels, const void* colormap,
           std::string& error) {
    // One pass: a buffer as large as libpng's bound for the image (the
    // size query would encode it twice).
    std::vector<std::uint8_t> encoded(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = encoded.size();
    bool ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels, 0, colormap) != 0;
    if (!ok) {
        error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return WriteNewFile(path, std::string_view(reinterpret_cast<const char*>(encoded.data()), size),
                        error);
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
