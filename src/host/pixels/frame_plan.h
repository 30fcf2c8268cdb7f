#pragma once
// What the window shows next and when, decided without SDL: its size when
// it opens, whether the
// VGA's picture differs from the one last presented, which text rows must be
// drawn again, the refresh at which the picture may next change by itself
// (the blinking of text mode), and the black bars around the 4:3 rectangle.
// The window host rasters and presents what the plan says.
//
// It reads the machine through a VideoView and keeps a copy of what was
// shown (the mode, the colours, video memory, the cursor and the blink
// phases). A frame is presented at most once a refresh, and only when the
// picture differs from the one shown or the window lost its pixels.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/core/video_view.h"
#include "host/pixels/fit.h"
#include "host/pixels/scaling.h"

namespace vague::host {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// The smallest the window may be made.
constexpr Size kMinimumWindow{320, 240};

// The window's size when it opens on a desktop of `desktop`: 4:3, three
// quarters of the desktop's height but at most nine tenths of its width,
// and never below kMinimumWindow.
Size InitialWindowSize(Size desktop);

// The two bars beside, or above and below, the plan's rectangle in an output
// of `output_width` x `output_height`; the whole output when a rounding
// pixel is left over all round; none when the rectangle fills the output.
// Returns how many of `bars` it filled.
int LetterBoxBars(const ScalePlan& plan, int output_width, int output_height, Rect bars[2]);

// A frame to present.
struct FrameToShow {
    bool graphics = false;
    // Text mode: the rows to raster anew (none when first_row > last_row);
    // the other rows of the window's picture are still those shown.
    int first_row = 0, last_row = -1;
    // The window's pixels are all to be drawn and sent (they were lost, or
    // the window changed size), not only the rows that changed.
    bool full_redraw = false;
};

class FramePlan {
  public:
    // The frame to present at `refresh`, or none. `window_dirty`: the window
    // needs its pixels again whatever the machine shows.
    std::optional<FrameToShow> Due(const VideoView& view, std::uint64_t refresh,
                                   bool window_dirty) const;
    // The frame of `refresh` was presented.
    void Shown(const VideoView& view, std::uint64_t refresh);
    // The refresh at which a frame may next be due without the program or
    // the user acting (the next refresh for a change not shown yet; the next
    // blink in text mode); none when only they can change the picture.
    std::optional<std::uint64_t> NextRefresh(const VideoView& view, std::uint64_t refresh,
                                             bool window_dirty) const;

    // Whether the picture at `refresh` is the one shown.
    bool SameAsShown(const VideoView& view, std::uint64_t refresh) const;
    // The text rows whose pixels at `refresh` differ from those shown, as
    // first and last (first > last when none): all of them when the mode or
    // the colours changed.
    void ChangedTextRows(const VideoView& view, std::uint64_t refresh, int& first, int& last) const;

  private:
    // The hardware cursor as drawn at `refresh`: its cell and lines, or
    // none (hidden, past the screen, no lines in the cell, or in its off
    // phase; at kAnyPhase the phase does not count).
    struct DrawnCursor {
        int cell = -1;
        int start = 0, end = 0;
        bool operator==(const DrawnCursor&) const = default;
    };
    static constexpr std::uint64_t kAnyPhase = UINT64_MAX;
    static DrawnCursor CursorOf(const VideoView& view, std::uint64_t refresh);
    // A picture last shown: its captured frame (mode 0xFF before any), and
    // in text mode the cursor and the blink phase it was drawn with.
    struct ShownState {
        CapturedFrame frame{.mode = 0xFF};
        DrawnCursor cursor;
        bool blink_phase = false;
    };
    bool ColoursOrModeDiffer(const VideoView& view) const;
    // Whether the blinking characters of the screen now look other than
    // when it was shown (a phase change, with such characters on screen).
    bool BlinkFlipped(const VideoView& view, std::uint64_t refresh) const;

    ShownState shown_;
    std::uint64_t last_refresh_shown_ = UINT64_MAX;
};

}  // namespace vague::host
