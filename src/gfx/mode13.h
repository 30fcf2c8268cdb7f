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
// PutBytes and FillBytes run 200 times each per frame, so they are inline
// and move 32 bytes a step (the old program moved four with 32-bit string
// moves). A run of 32 bytes or more ends with a step that overlaps the one
// before it, so no byte outside the run is touched; shorter runs go through
// memcpy and memset.
namespace detail {
using Block = unsigned char __attribute__((vector_size(32), aligned(1), may_alias));
}  // namespace detail

inline void PutBytes(std::uint16_t offset, std::uint16_t count, const std::uint8_t* src) {
    std::uint8_t* dst = state.DrawTarget + offset;
    if (count < 32) {
        std::memcpy(dst, src, count);
        return;
    }
    using detail::Block;
    Block tail = *reinterpret_cast<const Block*>(src + count - 32);
    for (std::size_t i = 0; i + 32 < count; i += 32)
        *reinterpret_cast<Block*>(dst + i) = *reinterpret_cast<const Block*>(src + i);
    *reinterpret_cast<Block*>(dst + count - 32) = tail;
}
inline void FillBytes(std::uint16_t offset, std::uint16_t count, std::uint8_t color) {
    std::uint8_t* dst = state.DrawTarget + offset;
    if (count < 32) {
        std::memset(dst, color, count);
        return;
    }
    using detail::Block;
    Block block = Block{} + color;
    for (std::size_t i = 0; i + 32 < count; i += 32)
        *reinterpret_cast<Block*>(dst + i) = block;
    *reinterpret_cast<Block*>(dst + count - 32) = block;
}

// Returns at the start of the next vertical retrace (one already in progress
// is let pass first).
void WaitRetrace();
void ShowScreen(const std::uint8_t* src);

}  // namespace vague::mode13
