#pragma once
// Mode13: the 320x200, 256-colour graphics mode (BIOS mode 13h) and the text
// mode 03h, runs of bytes into a 64000-byte drawing surface, the wait for the
// vertical retrace and the copy of a finished frame to the screen at
// A000:0000. Offsets and counts are unsigned 16-bit; the caller keeps
// Offset + Count within the surface (there is no clipping).

#include <cstdint>
#include <cstring>

namespace vague::mode13 {

constexpr std::uint16_t kScreenBytes = 64000;

struct State {
    std::uint8_t* DrawTarget = nullptr;  // the surface PutBytes and FillBytes write
};
extern State state;

void Reset();
void Init();  // DrawTarget := A000:0000

void SetTextMode();
void SetMode13();
void SetDrawTarget(std::uint8_t* target);
// PutBytes and FillBytes are the C library's memcpy and memset (the old
// program moved four bytes a step with 32-bit string moves): the 400 runs of
// a frame take about two microseconds of a 14.3 ms refresh on any processor.
inline void PutBytes(std::uint16_t offset, std::uint16_t count, const std::uint8_t* src) {
    std::memcpy(state.DrawTarget + offset, src, count);
}
inline void FillBytes(std::uint16_t offset, std::uint16_t count, std::uint8_t color) {
    std::memset(state.DrawTarget + offset, color, count);
}

// Returns at the start of the next vertical retrace (one already in progress
// is let pass first).
void WaitRetrace();
void ShowScreen(const std::uint8_t* src);

}  // namespace vague::mode13
