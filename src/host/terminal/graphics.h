#pragma once
// The mode 13h picture drawn with real pixels: kitty graphics or sixel.
//
// Geometry: the largest 4:3 picture of 320k x 240k pixels (k whole) that
// fits the terminal's cells less the last row (so that drawing never
// scrolls), centred on whole cells. Columns repeat k times; rows repeat in
// an even pattern of 6k output rows for every 5 picture rows, so the bands
// of six sixel rows line up with it.
//
// Colours: each pixel through the pixel mask into the DAC. Kitty takes 8-bit
// RGB, the DAC's 6-bit values expanded as the window does; sixel takes
// percent, from a table that stays within one 8-bit step of those colours
// under both common conversions (xterm's (p*65535/100)>>8 and
// round(p*255/100)) and keeps all 64 levels apart.
//
// Kitty: a palette PNG sent base64 in chunks of 4096 bytes, always as the
// same image and placement id so that each frame replaces the last in
// place, quietly (q=2, no answer). Sixel: only the colours in use are
// defined, every band run-length encoded (!n).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/video_view.h"
#include "host/pixels/nearest_scale.h"

namespace vague::host::term {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;

struct GraphicsPlacement {
    int scale = 0;              // k; 0 when not even 320x240 fits
    int column = 0, row = 0;    // the top left cell (0-based)
    int width = 0, height = 0;  // pixels: 320k x 240k
};

// The placement in a terminal of `columns` x `rows` cells of `cell_width` x
// `cell_height` pixels; `max_width` and `max_height` (0: no limit) bound the
// picture, as a terminal's largest sixel picture does.
GraphicsPlacement PlaceGraphics(int columns, int rows, int cell_width, int cell_height,
                                int max_width = 0, int max_height = 0);

// The picture row that output row `y` of a picture of 240k rows shows.
inline int SourceRow(int y, int scale) {
    return NearestSource(y, kPictureHeight, 240 * scale);
}

// The percent that sixel gives for each 6-bit DAC level.
const std::array<std::uint8_t, 64>& SixelPercentTable();
// The two conversions of a percent to 8 bits that terminals use.
inline int PercentTo8Xterm(int p) {
    return (p * 65535 / 100) >> 8;
}
inline int PercentTo8Rounded(int p) {
    return (p * 255 * 2 + 100) / 200;
}

// Appends a sixel picture (DCS ... ST) of the frame at scale k.
class SixelEncoder {
  public:
    void Encode(const CapturedFrame& frame, int scale, std::string& out);

  private:
    struct Entry {
        std::uint16_t x;
        std::uint8_t color;
        std::uint8_t bits;
    };
    std::vector<Entry> entries_, sorted_;
    std::array<int, 257> start_{};
};

// Appends the kitty commands that show the frame at scale k as image
// `id`, replacing what that id showed. With `tmux` each command is wrapped
// in tmux's passthrough. False when the PNG cannot be made.
class KittyEncoder {
  public:
    bool Encode(const CapturedFrame& frame, int scale, int id, bool tmux, std::string& out);

  private:
    std::optional<NearestScaler> scaler_;
    std::vector<std::uint8_t> scaled_, png_;
    std::string base64_, command_;
};

// The kitty command that removes every picture of ours.
std::string KittyDelete(bool tmux);

// Appends `data` in base64 (RFC 4648, with padding).
void AppendBase64(std::string& out, const std::uint8_t* data, std::size_t size);

}  // namespace vague::host::term
