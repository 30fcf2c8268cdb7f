#pragma once
// The one 4:3 fit of the hosts: the largest rectangle of 4:3 inside a
// width x height area (320x200 and 720x400 both fill a 4:3 screen on a real
// monitor, so every host shows the picture at 4:3). The full height is kept
// when its 4:3 width fits, else the full width; the other side is rounded
// down, or to the nearest pixel.

namespace vague::host {

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

enum class Rounding { kDown, kNearest };

// Rounding::kNearest rounds halves up. Sides of 0 or less give no area.
Size Fit4x3(int width, int height, Rounding rounding);

}  // namespace vague::host
