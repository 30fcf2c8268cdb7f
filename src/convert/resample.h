#pragma once
// LinearResampler: a crop of an 8-bit sRGB picture resized with Lanczos-3
// in linear light, where a filter does not darken edges, as the native
// converter's libvips does; for a converter without libvips (the page's).
//
// The rows of the source come in order, a few at a time, so that a large
// photo is never held whole: each row of the crop is filtered across into
// linear light and added at once to the output rows it reaches. Past the
// source's edges the edge pixels repeat.

#include <cstdint>
#include <vector>

namespace vague::convert {

class LinearResampler {
  public:
    // The crop (left, top, width, height, inside the source) to
    // out_width x out_height.
    LinearResampler(int left, int top, int width, int height, int out_width, int out_height);

    // The next source row: its pixels of R, G, B (`stride` bytes a pixel,
    // 3 or 4; a fourth byte is not read), at least left + width of them.
    // Rows outside the crop are skipped.
    void AddRow(const std::uint8_t* pixels, int stride);

    // After every row of the crop: out_width x out_height x 3 bytes of sRGB.
    std::vector<std::uint8_t> Finish();

  private:
    struct Taps {
        std::vector<int> first;      // the first source index of each output
        std::vector<int> count;      // how many
        std::vector<float> weights;  // `width` weights for each output
        int width = 0;
    };
    static Taps MakeTaps(int in_size, int out_size);

    int left_, top_, width_, height_, out_width_, out_height_;
    int next_row_ = 0;      // rows of the source seen
    int first_output_ = 0;  // the first output row still taking rows
    Taps across_, down_;
    std::vector<float> sums_;      // out_height_ x out_width_ x 3, linear
    std::vector<float> line_;      // one source row of the crop, linear
    std::vector<float> filtered_;  // that row filtered across
};

}  // namespace vague::convert
