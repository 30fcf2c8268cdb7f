#include "convert/bmp_layout.h"

#include <algorithm>
#include <cstdlib>

namespace vague::convert {

namespace {

std::uint32_t U16(std::span<const std::uint8_t> f, std::size_t i) {
    return std::uint32_t(f[i] | f[i + 1] << 8);
}

std::uint32_t U32(std::span<const std::uint8_t> f, std::size_t i) {
    return U16(f, i) | U16(f, i + 2) << 16;
}

void Put32(std::vector<std::uint8_t>& f, std::size_t i, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        f[i + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

// File header (14 bytes), then the info header, whose first field is its size.
constexpr std::size_t kFileHeaderBytes = 14;

std::uint64_t RowBytes(std::uint64_t width, int bits) {
    // Rows of whole 32-bit words.
    return (width * std::uint64_t(bits) + 31) / 32 * 4;
}

}  // namespace

bool ReadBmpLayout(std::span<const std::uint8_t> f, BmpLayout& layout, std::string& error) {
    layout = {};
    if (f.size() < 26 || f[0] != 'B' || f[1] != 'M') {
        error = "the BMP picture is cut short";
        return false;
    }
    layout.data_offset = U32(f, 10);
    if (U32(f, 14) == 12) {  // OS/2 1.x core header: unsigned 16-bit sides
        layout.width = U16(f, 18);
        layout.height = U16(f, 20);
        layout.bits = int(U16(f, 24));
    } else {
        if (f.size() < 34) {
            error = "the BMP picture is cut short";
            return false;
        }
        auto w = std::int32_t(U32(f, 18)), h = std::int32_t(U32(f, 22));
        // A negative height is a picture stored top row first.
        layout.top_down = h < 0;
        layout.width = std::uint64_t(std::llabs(std::int64_t(w)));
        layout.height = std::uint64_t(std::llabs(std::int64_t(h)));
        layout.bits = int(U16(f, 28));
        layout.compression = U32(f, 30);
    }
    if (layout.width == 0 || layout.height == 0) {
        error = "the BMP picture has no pixels";
        return false;
    }
    return true;
}

bool BmpCutShort(std::span<const std::uint8_t> f, const BmpLayout& layout) {
    // BI_RGB and BI_BITFIELDS: rows of whole 32-bit words.
    if (layout.compression != 0 && layout.compression != 3)
        return false;
    return f.size() < layout.data_offset + RowBytes(layout.width, layout.bits) * layout.height;
}

bool ExpandBmpRle(std::span<const std::uint8_t> f, const BmpLayout& layout,
                  std::vector<std::uint8_t>& expanded, std::string& error) {
    const bool rle4 = layout.compression == kBmpRle4;
    if ((rle4 && layout.bits != 4) || (!rle4 && layout.bits != 8) || layout.top_down) {
        error = "the BMP picture's run-length data does not match its depth";
        return false;
    }
    if (layout.data_offset > f.size() || layout.data_offset < kFileHeaderBytes + 40) {
        error = "the BMP picture is cut short";
        return false;
    }
    // The headers and palette as they are, with the compression turned off
    // and the sizes of the rows that follow.
    const std::uint64_t row = RowBytes(layout.width, layout.bits);
    const std::size_t offset = std::size_t(layout.data_offset);
    expanded.assign(f.begin(), f.begin() + std::ptrdiff_t(offset));
    expanded.resize(offset + std::size_t(row * layout.height), 0);
    Put32(expanded, 2, std::uint32_t(std::min<std::uint64_t>(expanded.size(), UINT32_MAX)));
    Put32(expanded, 30, 0);
    Put32(expanded, 34, std::uint32_t(std::min<std::uint64_t>(row * layout.height, UINT32_MAX)));

    // The runs: bottom row first, as uncompressed rows are. (count, value)
    // repeats a value (RLE4: two alternating ones in its nibbles); (0, 0)
    // ends a row, (0, 1) the picture, (0, 2, dx, dy) moves ahead, (0, n) is
    // n literal pixels padded to a 16-bit word.
    std::uint64_t x = 0, y = 0;
    auto put = [&](std::uint8_t index) {
        if (x < layout.width && y < layout.height) {
            std::uint8_t* line = expanded.data() + offset + std::size_t(y * row);
            if (rle4) {
                std::uint8_t& byte = line[x / 2];
                byte = x % 2 ? std::uint8_t((byte & 0xF0) | index) : std::uint8_t(index << 4);
            } else {
                line[x] = index;
            }
        }
        ++x;
    };
    std::size_t in = offset;
    auto need = [&](std::size_t n) { return f.size() - in >= n; };
    while (y < layout.height) {
        if (!need(2)) {
            error = "the BMP picture is cut short";
            return false;
        }
        std::uint8_t count = f[in], value = f[in + 1];
        in += 2;
        if (count > 0) {
            // Runs past the row's end are cut there.
            for (unsigned i = 0; i < count && x < layout.width; ++i)
                put(rle4 ? std::uint8_t(i % 2 ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (!need(2)) {
                error = "the BMP picture is cut short";
                return false;
            }
            x += f[in];
            y += f[in + 1];
            in += 2;
        } else {
            std::size_t bytes = rle4 ? (value + 1u) / 2 : value;
            bytes += bytes % 2;
            if (!need(bytes)) {
                error = "the BMP picture is cut short";
                return false;
            }
            for (unsigned i = 0; i < value && x < layout.width; ++i) {
                std::uint8_t byte = f[in + (rle4 ? i / 2 : i)];
                put(rle4 ? std::uint8_t(i % 2 ? byte & 0x0F : byte >> 4) : byte);
            }
            in += bytes;
        }
    }
    return true;
}

}  // namespace vague::convert
