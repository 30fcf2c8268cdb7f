#include "app/wave.h"

#include <cmath>
#include <numbers>

#include "app/wave_settings.h"
#include "console/keys.h"
#include "gfx/mode13.h"
#include "platform/runtime.h"

namespace vague::wave {

State state;

void Reset() {
    state = State{};
}

void BuildWaveTable() {
    for (int i = 0; i < kTableSize; ++i) {
        // The product is a 16-bit word (at most 255 * 20) and the angle is not
        // reduced to one period: sin() of double precision stays far inside
        // the margin that keeps every entry on the same side of a half.
        std::uint16_t p = std::uint16_t(i * state.Frequency);
        double angle = ((p * std::numbers::pi) * 2.0) / 256.0;
        double v = state.Amplitude * std::sin(angle);
        // std::round takes halves away from zero.
        state.WaveTable[i] = std::int16_t(std::round(v));
    }
}

void DrawWaveFrame() {
    // Entries never exceed +-319 (Amplitude <= 319), so every copy moves at
    // least one byte and every copy and fill stays inside its 320-byte row.
    const std::uint8_t* source = state.SourceImage;
    const std::uint8_t fill = state.FillColor;
    std::uint16_t row_offset = 0;
    std::uint8_t k = state.Phase;
    for (std::uint16_t row = 0; row < kRows; ++row) {
        std::int16_t s = state.WaveTable[k];
        if (s < 0) {
            // Moves left by -s: source columns -s..319 to 0..319+s, then the
            // fill of columns 320+s..319.
            mode13::PutBytes(row_offset, std::uint16_t(kRowBytes + s), source + row_offset - s);
            mode13::FillBytes(std::uint16_t(row_offset + kRowBytes + s), std::uint16_t(-s), fill);
        } else {
            // Moves right by s: source columns 0..319-s to s..319, then the
            // fill of columns 0..s-1.
            mode13::PutBytes(std::uint16_t(row_offset + s), std::uint16_t(kRowBytes - s),
                             source + row_offset);
            mode13::FillBytes(row_offset, std::uint16_t(s), fill);
        }
        k = std::uint8_t(k + 1);
        row_offset = std::uint16_t(row_offset + kRowBytes);
    }
}

void ChangeSetting(std::uint16_t& value, std::uint16_t min, std::uint16_t max, std::int16_t delta) {
    std::int32_t sum = std::int32_t(value) + std::int32_t(delta);
    if (sum > max)
        sum = max;
    if (sum < min)
        sum = min;
    if (sum != value) {
        value = std::uint16_t(sum);
        BuildWaveTable();
    }
}

void AnimationLoop() {
    for (;;) {
        if (keys::KeyPressed()) {
            state.LastKey = keys::ReadKey();
            switch (state.LastKey) {
                case keys::kRight:
                    ChangeSetting(state.Amplitude, kAmplitude.min, kAmplitude.max, kAmplitude.step);
                    break;
                case keys::kLeft:
                    ChangeSetting(state.Amplitude, kAmplitude.min, kAmplitude.max,
                                  std::int16_t(-kAmplitude.step));
                    break;
                case keys::kUp:
                    ChangeSetting(state.Frequency, kFrequency.min, kFrequency.max, kFrequency.step);
                    break;
                case keys::kDown:
                    ChangeSetting(state.Frequency, kFrequency.min, kFrequency.max,
                                  std::int16_t(-kFrequency.step));
                    break;
                default:
                    break;
            }
        }
        DrawWaveFrame();
        mode13::WaitRetrace();
        mode13::ShowScreen(state.BackBuffer);
        state.Phase = std::uint8_t(state.Phase + 1);
        // Tested after the frame: the pass that reads Esc still shows its frame.
        if (state.LastKey == keys::kEsc)
            break;
    }
    mode13::SetTextMode();
    rt::FreeMem(state.SourceImage, kImageBytes);
    rt::FreeMem(state.BackBuffer, kImageBytes);
    rt::DoHalt(0);
}

}  // namespace vague::wave
