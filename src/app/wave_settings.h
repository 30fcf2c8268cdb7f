#pragma once
// The wave's two settings and their numbers, in one place for the program
// and for the launcher's --wave and --loop: the range of each, the step of
// one arrow key, the value the animation starts with, and the period after
// which the animation repeats.

#include <cstdint>
#include <numeric>

namespace vague::wave {

// The table holds one displacement for each of 256 indexes.
inline constexpr int kTableSize = 256;

struct Setting {
    std::uint16_t min, max;  // the arrows stop at both
    std::int16_t step;       // what one arrow adds or takes away
    std::uint16_t start;     // the value of the first frame
};

// Amplitude: Right and Left; frequency: Up and Down.
inline constexpr Setting kAmplitude{0, 319, 5, 30};
inline constexpr Setting kFrequency{1, 20, 1, 2};

// The frames after which the animation repeats at `frequency`: the phase
// moves one table index a frame and the table repeats every
// 256 / gcd(frequency, 256) indexes.
constexpr std::uint64_t LoopPeriod(int frequency) {
    return std::uint64_t(kTableSize) /
           std::gcd(std::uint64_t(frequency), std::uint64_t(kTableSize));
}

// Whether the arrows reach `value` from the start in one direction (a
// whole number of steps, or a limit where a step stops short).
constexpr bool Reachable(const Setting& s, int value) {
    if (value < s.min || value > s.max)
        return false;
    int distance = value - s.start;
    return distance % s.step == 0 || value == s.min || value == s.max;
}

// The arrow presses from the start to `value`: positive for the key that
// adds, negative for the one that takes away; a limit counts the last,
// shortened step.
constexpr int StepsTo(const Setting& s, int value) {
    int distance = value - s.start;
    int magnitude = distance < 0 ? -distance : distance;
    int steps = (magnitude + s.step - 1) / s.step;
    return distance < 0 ? -steps : steps;
}

}  // namespace vague::wave
