#pragma once
// Wave: the program's main module. It holds the animation's state, builds
// the table of 256 row displacements (a sine of Amplitude pixels with
// Frequency periods), builds every frame in BackBuffer from SourceImage by
// shifting each row sideways by its table entry and filling the uncovered
// strip with FillColor, and runs the animation loop: one key at most per
// frame, the frame shown at the start of a vertical retrace, Phase moving on
// by one row a frame. Esc ends the loop after its frame; the shutdown goes
// back to text mode, releases both 64000-byte buffers and halts with 0.

#include <array>
#include <cstdint>

#include "platform/pstring.h"

namespace vague::wave {

constexpr std::uint16_t kImageBytes = 64000;  // 320 x 200, one byte a pixel
constexpr std::uint16_t kRowBytes = 320;
constexpr std::uint16_t kRows = 200;

struct State {
    std::array<std::int16_t, 256> WaveTable{};  // displacement of each index, + = right
    std::uint8_t* SourceImage = nullptr;        // the decoded picture, never changed
    std::uint8_t* BackBuffer = nullptr;         // the frame being built (the DrawTarget)
    PString ImageName;
    std::uint16_t Amplitude = 0;  // 0..319 pixels
    std::uint16_t Frequency = 0;  // 1..20 sine periods over the table
    std::uint8_t FillColor = 0;
    std::uint8_t Phase = 0;    // table index of screen row 0 in the next frame
    std::uint8_t LastKey = 0;  // the key most recently read by the loop
};
extern State state;

void Reset();

// WaveTable[i] := Amplitude * sin(2 pi * Frequency * i / 256), rounded to the
// nearest integer with halves away from zero.
void BuildWaveTable();
// Writes all 64000 bytes of the drawing target: row r is source row r
// shifted by WaveTable[(Phase + r) mod 256], one copy and one fill a row.
void DrawWaveFrame();
// Value := Value + Delta clamped to Max, then to Min; rebuilds the table only
// when Value really changes.
void ChangeSetting(std::uint16_t& value, std::uint16_t min, std::uint16_t max, std::int16_t delta);
// Runs the animation until Esc, then the shutdown; never returns.
[[noreturn]] void AnimationLoop();

}  // namespace vague::wave
