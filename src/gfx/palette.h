#pragma once
// Palette: programs the VGA DAC and finds its darkest and brightest entry.
//
// SetPalette writes Count entries of red, green and blue (0..63 each) from
// Pal into the DAC from entry First on, through the pixel mask (3C6h), the
// write index (3C8h) and the data port (3C9h). The searches read all 256
// entries back through the read index (3C7h) in the order 0, 255, 254, ...,
// 1; a tie goes to the entry visited later, so among equal sums the lowest
// index from 1 up wins and entry 0 only when it alone is the extreme.
// The module keeps no state.

#include <cstdint>

namespace vague::palette {

struct State {};
extern State state;

void Reset();
void Init();

// Sends 3 * Count bytes (formed in 16 bits) of Pal to the DAC.
void SetPalette(const std::uint8_t* Pal, std::uint8_t First, std::uint16_t Count);
// The index of the DAC entry with the smallest (largest) R + G + B.
std::uint8_t DarkestColor();
std::uint8_t BrightestColor();

}  // namespace vague::palette
