#pragma once
// Sharp scaling of the virtual PC's picture to the window: the picture is
// shown in the largest centred 4:3 rectangle (320x200 and 720x400 both fill
// a 4:3 screen on a real monitor), first enlarged by the largest whole
// multiple per axis with nearest-neighbour, then stretched linearly to the
// rectangle. Pixel edges then blend over at most one output pixel, so the
// picture stays sharp at any window size without uneven pixel widths.
//
// A renderer with a graphics processor does the two steps itself (a target
// texture, then a linear copy). Where the renderer draws in software, a
// linear copy costs more than the whole job done here: SharpScaler computes
// the same result, row by row, for a plain 1:1 copy.

#include <cstdint>
#include <vector>

namespace vague::host {

struct ScalePlan {
    int x = 0, y = 0, width = 0, height = 0;  // the 4:3 rectangle; empty when none fits
    int prescaled_width = 0, prescaled_height = 0;
};

// Where a picture of `source_width` x `source_height` goes in an output of
// `output_width` x `output_height` pixels.
ScalePlan PlanScaling(int source_width, int source_height, int output_width, int output_height);

// Nearest-neighbour by the plan's whole multiples, then linear (sampling at
// pixel centres, as a graphics processor's linear filter does) to the plan's
// rectangle, for 0xAARRGGBB pixels.
class SharpScaler {
  public:
    // Scales `pixels` (source_width x source_height) into `out`, a rectangle
    // of plan.width x plan.height with `out_pitch` pixels from row to row.
    void Scale(const ScalePlan& plan, const std::uint32_t* pixels, int source_width,
               int source_height, std::uint32_t* out, int out_pitch);
    // The same for a picture that differs from the one of the previous call
    // (same plan and sizes, same `out`) only in source rows `first` to
    // `last`: redraws only the output rows those reach, and returns them as
    // [*out_first, *out_end).
    void ScaleRows(const ScalePlan& plan, const std::uint32_t* pixels, int source_width,
                   int source_height, std::uint32_t* out, int out_pitch, int first, int last,
                   int* out_first, int* out_end);

  private:
    struct Tap {
        int first, second;     // source indexes
        std::uint32_t weight;  // of `second`, 0-256
    };
    void Prepare(const ScalePlan& plan, int source_width, int source_height);
    static void MakeTaps(std::vector<Tap>& taps, int source, int factor, int output);
    int source_width_ = 0, source_height_ = 0;
    int width_ = 0, height_ = 0, x_factor_ = 0, y_factor_ = 0;
    std::vector<Tap> columns_, rows_;
    std::vector<std::uint32_t> stretched_rows_;  // each source row stretched across
};

}  // namespace vague::host
