#pragma once
// Frames of palette indices scaled by repeating pixels: output column x
// shows source column x * 320 / width, output row y source row
// y * 200 / height, so at 640x480 every column is doubled and the rows
// repeat 2, 3, 2, 3, 2 times in turn (12 output rows for 5 source rows).
// No colour is mixed.

#include <cstdint>
#include <vector>

namespace vague::record {

class Scaler {
  public:
    Scaler(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // `source` is 320x200; `out` receives width x height indices.
    void Scale(const std::uint8_t* source, std::uint8_t* out) const;
    // The source row of output row y.
    int SourceRow(int y) const { return rows_[std::size_t(y)]; }

  private:
    int width_, height_;
    std::vector<std::uint16_t> columns_;
    std::vector<std::uint16_t> rows_;
};

}  // namespace vague::record
