#include "host/core/video_view.h"

namespace vague::host {

std::array<std::uint8_t, video::kDacBytes> VideoView::DacRgb8() const {
    std::array<std::uint8_t, video::kDacBytes> rgb{};
    const auto& raw = dac();
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = Expand6(raw[i]);
    return rgb;
}

}  // namespace vague::host
