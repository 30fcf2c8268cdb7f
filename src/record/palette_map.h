#pragma once
// The one palette of an indexed file (PNG allows a single PLTE chunk) kept
// across frames whose DAC changes: each colour a frame shows gets an entry
// of the file's palette: the entry that already holds that colour (so
// indices that show the same colour become one, which looks the same and
// compresses better), else the lowest free entry, the new colours of a
// frame in the order of the DAC's indices. So the entries follow the DAC's
// order without gaps, and a recording whose frames show at most 256
// colours in all is exact. Only past
// 256 colours is a new colour shown by the nearest one already in the
// palette (`approximated` says so).

#include <array>
#include <cstdint>
#include <unordered_map>

#include "record/frame.h"

namespace vague::record {

class PaletteMap {
  public:
    // Maps the frame's pixels into `out` (file indices); returns false when
    // they are the frame's own indices (nothing is written then).
    bool Map(const Frame& frame, std::uint8_t* out);
    const std::array<std::uint8_t, 768>& palette() const { return palette_; }
    bool approximated() const { return approximated_; }

  private:
    std::uint8_t Resolve(std::uint32_t rgb);

    std::array<std::uint8_t, 768> palette_{};
    std::array<bool, 256> used_{};
    std::unordered_map<std::uint32_t, std::uint8_t> entry_of_;
    // The mapping of the DAC last seen.
    std::array<std::uint8_t, 768> dac_{};
    std::array<std::int16_t, 256> map_{};
    bool have_dac_ = false;
    bool approximated_ = false;
};

}  // namespace vague::record
