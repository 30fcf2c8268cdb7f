/*
 * Copies the visible screen into a frame value and tests whether a stored frame still matches the
 * live machine. Both paths apply the same pixel mask and text colour lookup, so a change to one
 * needs the same change in the other.
 */
#include "host/core/video_view.h"

#include <algorithm>
#include <cstring>

namespace vague::host {

std::array<std::uint8_t, video::kDacBytes> VideoView::DacRgb8() const {
    std::array<std::uint8_t, video::kDacBytes> rgb{};
    const auto& raw = dac();
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = Expand6(raw[i]);
    return rgb;
}

void VideoView::Capture(CapturedFrame& frame) const {
    frame.mode = mode();
    frame.dac = dac();
    frame.palette = DacRgb8();
    if (graphics()) {
        const std::uint8_t mask = pixel_mask();
        auto memory = pixels();
        for (std::size_t i = 0; i < memory.size(); ++i)
            frame.pixels[i] = memory[i] & mask;
        // Clearing the unused part keeps leftovers in a reused frame from making equal pictures
        // compare unequal.
        frame.text.fill(0);
        frame.text_colors.fill(0);
    } else {
        auto cells = text();
        std::copy(cells.begin(), cells.end(), frame.text.begin());
        for (int color = 0; color < 16; ++color)
            frame.text_colors[std::size_t(color)] = TextColorEntry(color);
        frame.pixels.fill(0);
    }
}

bool VideoView::Shows(const CapturedFrame& frame) const {
    // The widened palette needs no check, since it derives from the DAC bytes compared here.
    if (frame.mode != mode() || frame.dac != dac())
        return false;
    if (!graphics()) {
        // The attribute palette or pixel mask can change while cells and DAC stay the same.
        for (int color = 0; color < 16; ++color) {
            if (frame.text_colors[std::size_t(color)] != TextColorEntry(color))
                return false;
        }
        return std::memcmp(frame.text.data(), text().data(), frame.text.size()) == 0;
    }
    const std::uint8_t mask = pixel_mask();
    auto memory = pixels();
    // A full mask alters no pixel, so raw memory compares directly; with mask 0x0F, a byte 0x1F
    // was stored as 0x0F.
    if (mask == 0xFF)
        return std::memcmp(frame.pixels.data(), memory.data(), memory.size()) == 0;
    for (std::size_t i = 0; i < memory.size(); ++i) {
        if (frame.pixels[i] != (memory[i] & mask))
            return false;
    }
    return true;
}

}  // namespace vague::host
