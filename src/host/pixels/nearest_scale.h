#pragma once
// Pictures of palette indices scaled to any size by repeating pixels (the
// nearest source pixel, no colour mixed): output column x shows source
// column x * source_width / width, output row y source row
// y * source_height / height. At 640x480 from 320x200 every column is
// doubled and the rows repeat 2, 3, 2, 3, 2 times in turn (12 output rows
// for 5 source rows); at 320k x 240k each column repeats k times and the
// rows follow the same pattern k times wider. The recordings and the
// terminal's sixel and kitty pictures scale so.

#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace vague::host {

// The source pixel that output pixel `out` of `out_size` shows, of `source_size`.
constexpr int NearestSource(int out, int source_size, int out_size) {
    return int(std::int64_t(out) * source_size / out_size);
}

class NearestScaler {
  public:
    // From mode 13h's 320x200 to `width` x `height`.
    NearestScaler(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // `source` is 320x200; `out` receives width x height indices.
    void Scale(const std::uint8_t* source, std::uint8_t* out) const;
    // The source row of output row y.
    int SourceRow(int y) const { return rows_[std::size_t(y)]; }

  private:
    static constexpr int kSourceWidth = video::kGraphicsWidth;
    static constexpr int kSourceHeight = video::kGraphicsHeight;
    int width_, height_;
    std::vector<std::uint16_t> columns_;
    std::vector<std::uint16_t> rows_;
};

}  // namespace vague::host
