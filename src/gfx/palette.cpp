#include "gfx/palette.h"

#include "platform/pc.h"

namespace vague::palette {

State state;

void Reset() {
    state = State{};
}

void Init() {}

namespace {
// One scan for both searches: `better` says whether a sum replaces the best
// so far (ties included, so the entry visited later wins).
template <typename Better>
std::uint8_t Scan(std::uint8_t start_sum, Better better) {
    pc::Out(port::kDacPixelMask, 0xFF);
    std::uint8_t best_index = 0;
    std::uint8_t best_sum = start_sum;
    // Entry 0 first, then 255 down to 1.
    for (int step = 0; step < 256; ++step) {
        auto index = std::uint8_t(step == 0 ? 0 : 256 - step);
        pc::Out(port::kDacReadIndex, index);
        std::uint8_t r = pc::In(port::kDacData);
        std::uint8_t g = pc::In(port::kDacData);
        std::uint8_t b = pc::In(port::kDacData);
        auto sum = std::uint8_t(r + g + b);
        if (better(sum, best_sum)) {
            best_index = index;
            best_sum = sum;
        }
    }
    return best_index;
}
}  // namespace

void SetPalette(const std::uint8_t* Pal, std::uint8_t First, std::uint16_t Count) {
    pc::Out(port::kDacPixelMask, 0xFF);
    pc::Out(port::kDacWriteIndex, First);
    auto bytes = std::uint16_t(3 * Count);
    for (std::uint16_t i = 0; i < bytes; ++i)
        pc::Out(port::kDacData, Pal[i]);
}

std::uint8_t DarkestColor() {
    return Scan(0xFF, [](std::uint8_t sum, std::uint8_t best) { return sum <= best; });
}

std::uint8_t BrightestColor() {
    return Scan(0x00, [](std::uint8_t sum, std::uint8_t best) { return sum >= best; });
}

}  // namespace vague::palette
