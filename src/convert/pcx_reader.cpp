#include "convert/pcx_reader.h"

#include <algorithm>

namespace vague::convert {

namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kPaletteBytes = 768;

// Low byte first. There is no bounds check here: the caller must have made sure that offset + 1
// lies within the file.
std::uint16_t Word(std::span<const std::uint8_t> f, std::size_t offset) {
    return std::uint16_t(f[offset] | (f[offset + 1] << 8));
}

struct Layout {
    int width, height;
    int bits, planes;
    std::size_t bytes_per_line;
};

bool ReadLayout(std::span<const std::uint8_t> f, Layout& layout, std::string& error) {
    if (f.size() < kHeaderBytes || f[0] != 10) {
        error = "not a PCX picture";
        return false;
    }
    if (f[2] != 1) {
        error = "a PCX picture with an unknown compression";
        return false;
    }
    // The corners are inclusive: xmin 0 and xmax 319 make a width of 320. Equal corners are a
    // valid single column or row.
    int xmin = Word(f, 4), ymin = Word(f, 6), xmax = Word(f, 8), ymax = Word(f, 10);
    if (xmax < xmin || ymax < ymin) {
        error = "a PCX picture of no pixels";
        return false;
    }
    layout.width = xmax - xmin + 1;
    layout.height = ymax - ymin + 1;
    layout.bits = f[3];
    layout.planes = f[65];
    layout.bytes_per_line = Word(f, 66);
    bool known =
        (layout.bits == 1 && layout.planes >= 1 && layout.planes <= 4) ||
        ((layout.bits == 2 || layout.bits == 4) && layout.planes == 1) ||
        (layout.bits == 8 && (layout.planes == 1 || layout.planes == 3 || layout.planes == 4));
    if (!known) {
        error = "a PCX picture of " + std::to_string(layout.bits) + " bits in " +
                std::to_string(layout.planes) + " planes, which is not read";
        return false;
    }
    // Bits rounded up to whole bytes: 9 pixels of 1 bit need 2. Longer lines are accepted as
    // padding, but shorter ones would send the pixel loop into the next plane or past the buffer.
    std::size_t needed = (std::size_t(layout.width) * layout.bits + 7) / 8;
    if (layout.bytes_per_line < needed) {
        error = "a PCX picture whose lines are shorter than its width";
        return false;
    }
    return true;
}

}  // namespace

bool ReadPcxHeaderSize(std::span<const std::uint8_t> file, int& width, int& height,
                       std::string& error) {
    Layout layout;
    if (!ReadLayout(file, layout, error))
        return false;
    width = layout.width;
    height = layout.height;
    return true;
}

bool ReadAnyPcx(std::span<const std::uint8_t> f, std::uint64_t max_pixels, RgbPicture& picture,
                std::string& error) {
    Layout layout;
    if (!ReadLayout(f, layout, error))
        return false;
    if (std::uint64_t(layout.width) * std::uint64_t(layout.height) > max_pixels) {
        error = "the picture is too large";
        return false;
    }
    // A line holds `bytes_per_line` bytes a plane, of which only the first
    // `kept` carry pixels; the rest is padding, which the header may make
    // as long as 65535 bytes. The stream is decoded in full, but only the
    // bytes the width needs are stored, so that the memory is bounded by
    // the pixels, never by the padding the header declares.
    const std::size_t bpl = layout.bytes_per_line;
    const std::size_t planes = std::size_t(layout.planes);
    const std::size_t kept = (std::size_t(layout.width) * layout.bits + 7) / 8;
    const std::size_t total = bpl * planes * std::size_t(layout.height);
    // Two bytes of the file give at most 63 of the picture: a file too short
    // for its header's promise is refused before its lines are allocated.
    if ((total + 62) / 63 > (f.size() - kHeaderBytes) / 2 + 1) {
        error = "the PCX picture is cut short";
        return false;
    }

    // The run-length stream: a byte with both top bits set repeats the next
    // byte (its low 6 bits) times, any other byte stands for itself. Runs
    // may cross line ends, which some writers do.
    std::vector<std::uint8_t> data(kept * planes * std::size_t(layout.height));
    std::size_t in = kHeaderBytes, out = 0;
    // Where `out` is: which plane's line (row * planes + plane) and the byte in it.
    std::size_t plane_line = 0, column = 0;
    while (out < total) {
        if (in >= f.size()) {
            error = "the PCX picture is cut short";
            return false;
        }
        std::uint8_t c = f[in++];
        std::size_t count = 1;
        if (c >= 0xC0) {
            count = c & 0x3F;
            if (in >= f.size()) {
                error = "the PCX picture is cut short";
                return false;
            }
            c = f[in++];
        }
        count = std::min(count, total - out);
        out += count;
        while (count > 0) {
            std::size_t step = std::min(count, bpl - column);
            if (column < kept) {
                std::size_t stored = std::min(step, kept - column);
                std::fill_n(data.begin() + std::ptrdiff_t(plane_line * kept + column), stored, c);
            }
            column += step;
            count -= step;
            if (column == bpl) {
                column = 0;
                ++plane_line;
            }
        }
    }

    // The colours of an indexed picture: the 256 at the end when the marker
    // is there, the 16 of the header for fewer bits, else a grey ramp.
    std::uint8_t palette[kPaletteBytes];
    const int index_bits = layout.bits == 8 && layout.planes >= 3 ? 0 : layout.bits * layout.planes;
    if (index_bits == 8) {
        bool tail = f.size() >= kHeaderBytes + kPaletteBytes + 1 &&
                    f[f.size() - kPaletteBytes - 1] == 0x0C && in <= f.size() - kPaletteBytes - 1;
        for (std::size_t i = 0; i < kPaletteBytes; ++i)
            palette[i] = tail ? f[f.size() - kPaletteBytes + i] : std::uint8_t(i / 3);
    } else if (index_bits == 1) {
        // Monochrome: black and white, whatever the header's colour map holds
        // (writers leave anything there).
        for (std::size_t i = 0; i < 3; ++i) {
            palette[i] = 0;
            palette[3 + i] = 255;
        }
    } else if (index_bits > 0) {
        for (std::size_t i = 0; i < 48; ++i)
            palette[i] = f[16 + i];
    }

    picture.width = layout.width;
    picture.height = layout.height;
    picture.rgb.assign(std::size_t(layout.width) * std::size_t(layout.height) * 3, 0);
    for (int y = 0; y < layout.height; ++y) {
        const std::uint8_t* line = data.data() + std::size_t(y) * planes * kept;
        std::uint8_t* dst = picture.rgb.data() + std::size_t(y) * std::size_t(layout.width) * 3;
        for (int x = 0; x < layout.width; ++x, dst += 3) {
            if (index_bits == 0) {
                for (int c = 0; c < 3; ++c)
                    dst[c] = line[std::size_t(c) * kept + std::size_t(x)];
                continue;
            }
            unsigned index = 0;
            if (layout.bits == 8) {
                index = line[x];
            } else if (layout.planes == 1) {
                std::size_t bit = std::size_t(x) * layout.bits;
                index = (line[bit / 8] >> (8 - layout.bits - bit % 8)) & ((1u << layout.bits) - 1);
            } else {
                for (int p = 0; p < layout.planes; ++p) {
                    std::uint8_t byte = line[std::size_t(p) * kept + std::size_t(x) / 8];
                    index |= unsigned((byte >> (7 - x % 8)) & 1) << p;
                }
            }
            for (int c = 0; c < 3; ++c)
                dst[c] = palette[index * 3 + unsigned(c)];
        }
    }
    return true;
}

}  // namespace vague::convert
