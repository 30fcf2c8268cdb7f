/*
 * Turns flat art of at most 256 colours into DAC palette entries and indices, and sets the
 * finished indices into the full picture. FewColours decides the path: its list goes to
 * SampleNearest with the same pixels, while an empty list sends the picture to the resampler and
 * quantiser. Both paths fill the palette's spare entries through FinishPalette and end in
 * PlaceInPicture.
 */
#include "convert/dac_colours.h"

#include <algorithm>
#include <unordered_map>

namespace vague::convert {

namespace {

std::uint32_t Key(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// A component as a DAC level. Where every component of the picture is a
// level already, in either way of writing one in 8 bits ((v << 2) | (v >> 4)
// or v << 2), the level is the one the program takes (v >> 2); elsewhere
// the nearest.
struct LevelRule {
    bool exact = true;
    std::uint8_t operator()(std::uint8_t v) const {
        // The two rules differ: 3 gives level 0 when exact, but (189 + 127) / 255 = 1 as the
        // nearest.
        return exact ? std::uint8_t(v >> 2) : std::uint8_t((v * 63 + 127) / 255);
    }
};

// For example 130 passes, being (32 << 2) | (32 >> 4), and so does 128; 129 does not.
bool IsLevel(std::uint8_t v) {
    std::uint8_t level = v >> 2;
    return v == std::uint8_t(level << 2) || v == std::uint8_t((level << 2) | (level >> 4));
}

}  // namespace

// Distinct colours in order of first appearance; empty when a 257th turns up, or when there are no
// pixels.
std::vector<std::uint32_t> FewColours(const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint32_t> colours;
    std::unordered_map<std::uint32_t, int> seen;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (seen.emplace(Key(&rgb[i]), 0).second) {
            if (colours.size() == 256)
                return {};
            colours.push_back(Key(&rgb[i]));
        }
    }
    return colours;
}

// Returns the index of the darkest used entry, the lowest one on a tie. With `used` at 256 nothing
// is filled and the call is just a search.
std::uint8_t FinishPalette(DacPalette& palette, int used) {
    int darkest = 0;
    for (int i = 1; i < used; ++i) {
        int sum = palette[3 * i] + palette[3 * i + 1] + palette[3 * i + 2];
        if (sum < palette[3 * darkest] + palette[3 * darkest + 1] + palette[3 * darkest + 2])
            darkest = i;
    }
    for (int i = used; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            palette[3 * i + c] = palette[3 * darkest + c];
    return std::uint8_t(darkest);
}

// Flat art: every output pixel takes the source pixel under its centre.
void SampleNearest(const std::vector<std::uint8_t>& rgb, int source_width, const PixelCrop& crop,
                   const FitPlan& plan, const std::vector<std::uint32_t>& colours,
                   DacPalette& palette, std::vector<std::uint8_t>& content) {
    LevelRule level;
    // A single component that is no level switches the whole picture to nearest rounding, so equal
    // values map alike everywhere.
    for (std::size_t i = 0; i < rgb.size() && level.exact; ++i)
        level.exact = IsLevel(rgb[i]);
    // Colours that round to the same levels share one entry.
    std::unordered_map<std::uint32_t, std::uint8_t> entry_of;
    std::unordered_map<std::uint32_t, std::uint8_t> entry_of_levels;
    int used = 0;
    for (std::uint32_t colour : colours) {
        std::uint8_t r = level(std::uint8_t(colour >> 16)), g = level(std::uint8_t(colour >> 8)),
                     b = level(std::uint8_t(colour));
        std::uint32_t levels = std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
        // The index fits in 8 bits: with at most 256 colours, `used` is at most 255 here.
        auto [it, fresh] = entry_of_levels.emplace(levels, std::uint8_t(used));
        if (fresh) {
            palette[3 * used] = r;
            palette[3 * used + 1] = g;
            palette[3 * used + 2] = b;
            ++used;
        }
        entry_of[colour] = it->second;
    }
    FinishPalette(palette, used);
    content.resize(std::size_t(plan.width) * plan.height);
    for (int y = 0; y < plan.height; ++y) {
        // Halving 400 rows to 200, row 0 reads source row int(0.5 * 400 / 200) = 1 of the crop.
        int sy = crop.top + std::min(crop.height - 1, int((y + 0.5) * crop.height / plan.height));
        for (int x = 0; x < plan.width; ++x) {
            int sx = crop.left + std::min(crop.width - 1, int((x + 0.5) * crop.width / plan.width));
            const std::uint8_t* p = &rgb[(std::size_t(sy) * source_width + sx) * 3];
            // A colour absent from `colours` would silently become entry 0, so the list must come
            // from these same pixels.
            content[std::size_t(y) * plan.width + x] = entry_of[Key(p)];
        }
    }
}

std::vector<std::uint8_t> PlaceInPicture(const std::vector<std::uint8_t>& content,
                                         const FitPlan& plan, DacPalette& palette) {
    // The border around the content takes the darkest entry, so it needs no palette entry of its
    // own.
    const std::uint8_t darkest = FinishPalette(palette, 256);
    std::vector<std::uint8_t> pixels(kPictureBytes, darkest);
    for (int y = 0; y < plan.height; ++y)
        std::copy_n(&content[std::size_t(y) * plan.width], plan.width,
                    &pixels[std::size_t(plan.top + y) * kPictureWidth + plan.left]);
    return pixels;
}

}  // namespace vague::convert
