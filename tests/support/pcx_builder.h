#pragma once
// Builds PCX files in memory for tests, the fuzz seeds and the benchmark:
// header fields one by one, encoded lines (runs and literals as given, or
// encoded from pixels), the marker and palette, and a cut at any offset.
// Header-only, so that fuzz/ and bench/ can use it too.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vague::testing {

class PcxBuilder {
  public:
    // A version-5, run-length, 8-bit, 1-plane header of width x height.
    PcxBuilder(int width = 320, int height = 200) : header_(128, 0) {
        Manufacturer(10).Version(5).Encoding(1).BitsPerPixel(8).NPlanes(1);
        Xmax(width - 1).Ymax(height - 1);
        BytesPerLine((width + 1) & ~1);
        Word(12, 72).Word(14, 72).Word(68, 1);
    }

    PcxBuilder& Byte(std::size_t offset, std::uint8_t v) {
        header_.at(offset) = v;
        return *this;
    }
    PcxBuilder& Word(std::size_t offset, std::uint16_t v) {
        header_.at(offset) = std::uint8_t(v);
        header_.at(offset + 1) = std::uint8_t(v >> 8);
        return *this;
    }
    PcxBuilder& Manufacturer(std::uint8_t v) { return Byte(0, v); }
    PcxBuilder& Version(std::uint8_t v) { return Byte(1, v); }
    PcxBuilder& Encoding(std::uint8_t v) { return Byte(2, v); }
    PcxBuilder& BitsPerPixel(std::uint8_t v) { return Byte(3, v); }
    PcxBuilder& Xmax(int v) { return Word(8, std::uint16_t(v)); }
    PcxBuilder& Ymax(int v) { return Word(10, std::uint16_t(v)); }
    PcxBuilder& NPlanes(std::uint8_t v) { return Byte(65, v); }
    PcxBuilder& BytesPerLine(int v) { return Word(66, std::uint16_t(v)); }

    // Raw encoded bytes, exactly as given (codes, runs, anything).
    PcxBuilder& Data(const std::vector<std::uint8_t>& bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    PcxBuilder& Run(int count, std::uint8_t value) {
        data_.push_back(std::uint8_t(0xC0 | count));
        data_.push_back(value);
        return *this;
    }
    // Encodes one line of pixels (padded by the caller to the line length)
    // the usual way: runs of up to 63, single values below C0h as literals.
    PcxBuilder& EncodeLine(const std::uint8_t* pixels, std::size_t count) {
        std::size_t i = 0;
        while (i < count) {
            std::size_t n = 1;
            while (i + n < count && n < 63 && pixels[i + n] == pixels[i])
                ++n;
            if (n == 1 && pixels[i] < 0xC0) {
                data_.push_back(pixels[i]);
            } else {
                data_.push_back(std::uint8_t(0xC0 | n));
                data_.push_back(pixels[i]);
            }
            i += n;
        }
        return *this;
    }
    // Encodes a whole image of width x height pixels, each line padded with 0
    // to `line_length` (the even line length when 0).
    PcxBuilder& EncodeImage(const std::vector<std::uint8_t>& pixels, int width, int height,
                            int line_length = 0) {
        if (line_length == 0)
            line_length = (width + 1) & ~1;
        std::vector<std::uint8_t> line(std::size_t(line_length), 0);
        for (int y = 0; y < height; ++y) {
            std::copy_n(pixels.begin() + std::ptrdiff_t(y) * width, width, line.begin());
            EncodeLine(line.data(), line.size());
        }
        return *this;
    }

    // Palette of 256 entries of 8-bit red, green, blue, behind the marker 12.
    PcxBuilder& Palette(const std::vector<std::uint8_t>& rgb, bool marker = true) {
        palette_ = rgb;
        palette_.resize(768, 0);
        marker_ = marker;
        has_palette_ = true;
        return *this;
    }
    // Extra bytes between the image data and the marker.
    PcxBuilder& Gap(std::size_t bytes, std::uint8_t value = 0) {
        gap_.assign(bytes, value);
        return *this;
    }
    PcxBuilder& NoPalette() {
        has_palette_ = false;
        return *this;
    }

    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> out = header_;
        out.insert(out.end(), data_.begin(), data_.end());
        out.insert(out.end(), gap_.begin(), gap_.end());
        if (has_palette_) {
            if (marker_)
                out.push_back(12);
            out.insert(out.end(), palette_.begin(), palette_.end());
        }
        return out;
    }
    // The file cut after `length` bytes.
    std::vector<std::uint8_t> Truncated(std::size_t length) const {
        std::vector<std::uint8_t> out = Bytes();
        if (length < out.size())
            out.resize(length);
        return out;
    }

    static void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void Write(const std::filesystem::path& path) const { Write(path, Bytes()); }

    // A palette whose entry i is (i, 255 - i, i * 7 mod 256).
    static std::vector<std::uint8_t> RampPalette() {
        std::vector<std::uint8_t> rgb(768);
        for (int i = 0; i < 256; ++i) {
            rgb[3 * i] = std::uint8_t(i);
            rgb[3 * i + 1] = std::uint8_t(255 - i);
            rgb[3 * i + 2] = std::uint8_t(i * 7);
        }
        return rgb;
    }

  private:
    std::vector<std::uint8_t> header_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> gap_;
    std::vector<std::uint8_t> palette_ = std::vector<std::uint8_t>(768, 0);
    bool marker_ = true;
    bool has_palette_ = true;
};

}  // namespace vague::testing
