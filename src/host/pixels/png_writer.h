#pragma once
// PNG files through libpng: an 8-bit palette image (a mode 13h frame with
// the DAC as its palette) and a 24-bit RGB image (a screenshot of a
// window), written as new files through output_file.h (an existing file
// of that name is never replaced). Each returns false with `error` set
// ("cannot write PATH: REASON") when the file cannot be written.

#include <cstdint>
#include <string>
#include <vector>

namespace vague::host {

// `pixels`: width * height palette indexes, top row first; `palette`: 256
// entries of red, green, blue in 8 bits.
bool WritePalettePng(const std::string& path, int width, int height, const std::uint8_t* pixels,
                     const std::uint8_t* palette, std::string& error);

// The same palette image encoded into `out` (its size is the PNG's), for a
// picture that goes elsewhere than a file (a terminal's kitty graphics);
// `fast` trades size for speed. False with `error` set when libpng fails.
bool EncodePalettePng(int width, int height, const std::uint8_t* pixels,
                      const std::uint8_t* palette, bool fast, std::vector<std::uint8_t>& out,
                      std::string& error);

// `rgb`: width * height pixels of red, green, blue, top row first.
bool WriteRgbPng(const std::string& path, int width, int height, const std::uint8_t* rgb,
                 std::string& error);

}  // namespace vague::host
