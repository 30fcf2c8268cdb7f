/*
 * Decides whether a refresh needs drawing, which text rows it touches and when to look again, by
 * comparing the video state with a copy of what was last shown. Due and NextRefresh only read that
 * copy; Shown replaces it, so it has to be called with the same view and refresh once the frame is
 * drawn. Blink phases come from the refresh number alone, with no timer kept here.
 */
#include "host/window/frame_plan.h"

#include <algorithm>
#include <cstring>

#include "host/text_raster.h"

namespace vague::host {

namespace {

// The phase flips at each multiple of kCursorBlinkRefreshes: were that 8, refreshes 0 to 7 would
// give true and 8 to 15 false.
bool CursorPhase(std::uint64_t refresh) {
    return (refresh / kCursorBlinkRefreshes) % 2 == 0;
}
bool BlinkPhase(std::uint64_t refresh) {
    return (refresh / kTextBlinkRefreshes) % 2 == 0;
}

std::array<std::uint8_t, 16> TextPalette(const VideoView& view) {
    std::array<std::uint8_t, 16> palette{};
    for (int c = 0; c < 16; ++c)
        palette[c] = view.TextColorEntry(c);
    return palette;
}

}  // namespace

int LetterBoxBars(const ScalePlan& plan, int output_width, int output_height, Rect bars[2]) {
    if (plan.x > 0) {
        bars[0] = {0, 0, plan.x, output_height};
        bars[1] = {plan.x + plan.width, 0, output_width - plan.x - plan.width, output_height};
        return 2;
    }
    if (plan.y > 0) {
        bars[0] = {0, 0, output_width, plan.y};
        bars[1] = {0, plan.y + plan.height, output_width, output_height - plan.y - plan.height};
        return 2;
    }
    // The picture starts at 0,0 but does not fill the output, as when a single spare pixel is too
    // little to halve into margins. The one bar covers everything, so bars must be drawn before
    // the picture.
    if (plan.width != output_width || plan.height != output_height) {
        bars[0] = {0, 0, output_width, output_height};
        return 1;
    }
    return 0;
}

bool FramePlan::ColoursOrModeDiffer(const VideoView& view) const {
    const ShownState& s = shown_;
    if (s.mode != view.mode() || s.dac != view.dac() || s.pixel_mask != view.pixel_mask())
        return true;
    return !view.graphics() && s.text_palette != TextPalette(view);
}

bool FramePlan::SameAsShown(const VideoView& view, std::uint64_t refresh) const {
    const ShownState& s = shown_;
    if (ColoursOrModeDiffer(view))
        return false;
    if (view.graphics())
        return std::equal(s.memory.begin(), s.memory.end(), view.pixels().begin(),
                          view.pixels().end());
    return s.cursor_location == view.cursor_cell() &&
           s.cursor_start == view.cursor_start_register() &&
           s.cursor_end == view.cursor_end_register() && s.cursor_phase == CursorPhase(refresh) &&
           s.blink_phase == BlinkPhase(refresh) &&
           std::equal(s.memory.begin(), s.memory.end(), view.text().begin(), view.text().end());
}

void FramePlan::ChangedTextRows(const VideoView& view, std::uint64_t refresh, int& first,
                                int& last) const {
    const ShownState& s = shown_;
    first = 0;
    last = kTextRows - 1;
    // All rows are reported unless the copy has the size of a text screen; the row offsets into it
    // below could otherwise run past its end.
    if (ColoursOrModeDiffer(view) || s.memory.size() != std::size_t(video::kTextScreenBytes))
        return;
    bool changed[kTextRows] = {};
    bool blink_flipped = BlinkPhase(refresh) != s.blink_phase;
    for (int row = 0; row < kTextRows; ++row) {
        auto now = view.text_row(row);
        changed[row] =
            !std::equal(now.begin(), now.end(), s.memory.begin() + row * video::kTextRowBytes);
        // A row with unchanged bytes still looks different after a blink flip if one of its cells
        // has attribute bit 7 set.
        for (int col = 0; blink_flipped && col < kTextColumns && !changed[row]; ++col)
            changed[row] = (view.Attr(col, row) & 0x80) != 0;
    }
    if (CursorPhase(refresh) != s.cursor_phase || s.cursor_location != view.cursor_cell() ||
        s.cursor_start != view.cursor_start_register() ||
        s.cursor_end != view.cursor_end_register()) {
        // The cursor has to vanish from its old row and appear in its new one. With 80 columns, a
        // move from cell 79 to 80 marks rows 0 and 1; a cell beyond the screen marks none.
        for (int cell : {int(s.cursor_location), view.cursor_cell()}) {
            if (cell < kTextColumns * kTextRows)
                changed[cell / kTextColumns] = true;
        }
    }
    // With no row marked, first ends at kTextRows and last stays at kTextRows - 1, an empty range.
    while (first < kTextRows && !changed[first])
        ++first;
    while (last >= first && !changed[last])
        --last;
}

std::optional<FrameToShow> FramePlan::Due(const VideoView& view, std::uint64_t refresh,
                                          bool window_dirty) const {
    if (!window_dirty && (refresh == last_refresh_shown_ || SameAsShown(view, refresh)))
        return std::nullopt;
    FrameToShow frame;
    frame.graphics = view.graphics();
    frame.full_redraw = window_dirty;
    if (!frame.graphics)
        ChangedTextRows(view, refresh, frame.first_row, frame.last_row);
    return frame;
}

void FramePlan::Shown(const VideoView& view, std::uint64_t refresh) {
    ShownState& s = shown_;
    s.mode = view.mode();
    s.dac = view.dac();
    s.pixel_mask = view.pixel_mask();
    if (view.graphics()) {
        s.memory.assign(view.pixels().begin(), view.pixels().end());
    } else {
        s.memory.assign(view.text().begin(), view.text().end());
        s.text_palette = TextPalette(view);
        s.cursor_location = std::uint16_t(view.cursor_cell());
        s.cursor_start = view.cursor_start_register();
        s.cursor_end = view.cursor_end_register();
        s.cursor_phase = CursorPhase(refresh);
        s.blink_phase = BlinkPhase(refresh);
    }
    last_refresh_shown_ = refresh;
}

std::optional<std::uint64_t> FramePlan::NextRefresh(const VideoView& view, std::uint64_t refresh,
                                                    bool window_dirty) const {
    if (window_dirty || !SameAsShown(view, refresh))
        return refresh + 1;
    if (view.graphics())
        return std::nullopt;
    // Rounds up to the next cursor flip, strictly later than refresh: were the constant 8, both 8
    // and 15 would give 16. A flip of blinking text is met on time only where it coincides with a
    // cursor flip.
    return (refresh / kCursorBlinkRefreshes + 1) * kCursorBlinkRefreshes;
}

}  // namespace vague::host
