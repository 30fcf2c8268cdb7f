#pragma once
// An independent computation of the wave, to check the program's against:
// the sine table in long double with the angle reduced to one period and
// its own rounding of halves away from zero, and each frame pixel by pixel.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vague::testing {

inline std::array<int, 256> ReferenceWaveTable(int amplitude, int frequency) {
    std::array<int, 256> table{};
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i < 256; ++i) {
        long double x = amplitude * std::sin(2 * pi * ((frequency * i) % 256) / 256);
        table[i] = x >= 0 ? int(std::floor(x + 0.5L)) : -int(std::floor(-x + 0.5L));
    }
    return table;
}

// Row r of the frame is source row r moved right by table[(phase + r) mod
// 256] pixels (left when negative); the uncovered pixels take `fill`.
inline std::vector<std::uint8_t> ReferenceFrame(const std::uint8_t* source,
                                                const std::array<int, 256>& table, int phase,
                                                std::uint8_t fill) {
    std::vector<std::uint8_t> frame(64000);
    for (int row = 0; row < 200; ++row) {
        int shift = table[(phase + row) % 256];
        for (int x = 0; x < 320; ++x) {
            int from = x - shift;
            frame[row * 320 + x] = from >= 0 && from < 320 ? source[row * 320 + from] : fill;
        }
    }
    return frame;
}

}  // namespace vague::testing
