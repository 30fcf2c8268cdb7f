/*
 * Decides what to present by comparing a VideoView with the copy kept in shown_. Due asks
 * SameAsShown whether anything differs and ChangedTextRows which text rows to draw, while
 * NextRefresh uses the same tests to tell when to ask again. Only Shown changes state, so it has
 * to follow each presented frame, with that frame's view and refresh; otherwise the next
 * comparison runs against a picture that is no longer on screen.
 */
#include "host/pixels/frame_plan.h"

#include <algorithm>

#include "host/pixels/text_raster.h"

namespace vague::host {

namespace {

// On in even periods, so refresh 0 starts with the cursor drawn.
bool CursorPhase(std::uint64_t refresh) {
    return (refresh / kCursorBlinkRefreshes) % 2 == 0;
}
bool BlinkPhase(std::uint64_t refresh) {
    return (refresh / kTextBlinkRefreshes) % 2 == 0;
}

// Attribute bit 7: the character blinks.
constexpr std::uint8_t kBlinkBit = 0x80;

// Starts at 1 because the attribute byte follows the character byte in each cell.
bool HasBlinkingCharacters(const VideoView& view) {
    auto text = view.text();
    for (std::size_t i = 1; i < text.size(); i += video::kTextCellBytes) {
        if (text[i] & kBlinkBit)
            return true;
    }
    return false;
}

}  // namespace

// A 1920x1080 desktop allows 1728x810, in which the 4:3 fit is 1080x810. On 400x300 the fit is
// 300x225, which the minimum raises to 320x240.
Size InitialWindowSize(Size desktop) {
    Size fit = Fit4x3(desktop.width * 9 / 10, desktop.height * 3 / 4, Rounding::kDown);
    return {std::max(fit.width, kMinimumWindow.width), std::max(fit.height, kMinimumWindow.height)};
}

// The second bar takes what is left, so it absorbs an odd pixel: a picture 800 wide at x = 1 in an
// output of 803 gets bars of 1 and 2 pixels.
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
    // A single spare pixel halves to an offset of 0, as with 800 in 801. The one bar then covers
    // the picture's place too, so it has to be painted before the picture.
    if (plan.width != output_width || plan.height != output_height) {
        bars[0] = {0, 0, output_width, output_height};
        return 1;
    }
    return 0;
}

FramePlan::DrawnCursor FramePlan::CursorOf(const VideoView& view, std::uint64_t refresh) {
    // As the text raster draws it: the lines from the start to the end
    // register that lie in the cell.
    int cell = view.cursor_cell();
    // Every cursor that is not drawn becomes the same value, with cell -1, so two of them compare
    // equal wherever the registers point.
    int start = view.cursor_start(), end = std::min(view.cursor_end(), kCellHeight - 1);
    if (view.cursor_hidden() || cell >= kTextColumns * kTextRows || start > end ||
        (refresh != kAnyPhase && !CursorPhase(refresh)))
        return {};
    return {cell, start, end};
}

// The phase is compared first, so the screen is scanned only when it has flipped.
bool FramePlan::BlinkFlipped(const VideoView& view, std::uint64_t refresh) const {
    return BlinkPhase(refresh) != shown_.blink_phase && HasBlinkingCharacters(view);
}

bool FramePlan::ColoursOrModeDiffer(const VideoView& view) const {
    const CapturedFrame& shown = shown_.frame;
    if (shown.mode != view.mode() || shown.dac != view.dac())
        return true;
    // The 16 text colours count in text mode only; in graphics the DAC comparison has settled it.
    if (view.graphics())
        return false;
    for (int color = 0; color < 16; ++color) {
        if (shown.text_colors[std::size_t(color)] != view.TextColorEntry(color))
            return true;
    }
    return false;
}

bool FramePlan::SameAsShown(const VideoView& view, std::uint64_t refresh) const {
    if (!view.Shows(shown_.frame))
        return false;
    // Cursor and blink phase are ignored in graphics, where Shown leaves them at old values.
    return view.graphics() ||
           (shown_.cursor == CursorOf(view, refresh) && !BlinkFlipped(view, refresh));
}

void FramePlan::ChangedTextRows(const VideoView& view, std::uint64_t refresh, int& first,
                                int& last) const {
    const ShownState& s = shown_;
    first = 0;
    last = kTextRows - 1;
    // Keeps the full range set above. Past this point the captured frame has the current mode, so
    // its text can be compared row by row.
    if (ColoursOrModeDiffer(view))
        return;
    bool changed[kTextRows] = {};
    bool blink_flipped = BlinkFlipped(view, refresh);
    for (int row = 0; row < kTextRows; ++row) {
        auto now = view.text_row(row);
        changed[row] =
            !std::equal(now.begin(), now.end(), s.frame.text.begin() + row * video::kTextRowBytes);
        for (int col = 0; blink_flipped && col < kTextColumns && !changed[row]; ++col)
            changed[row] = (view.Attr(col, row) & kBlinkBit) != 0;
    }
    DrawnCursor cursor = CursorOf(view, refresh);
    if (cursor != s.cursor) {
        // Both rows are marked: the old one to erase the cursor, the new one to draw it.
        for (int cell : {s.cursor.cell, cursor.cell}) {
            if (cell >= 0)
                changed[cell / kTextColumns] = true;
        }
    }
    // Changes in rows 3 and 20 give 3 to 20, with the unchanged rows between. With no change first
    // stops at kTextRows, beyond last, which marks the range as empty.
    while (first < kTextRows && !changed[first])
        ++first;
    while (last >= first && !changed[last])
        --last;
}

std::optional<FrameToShow> FramePlan::Due(const VideoView& view, std::uint64_t refresh,
                                          bool window_dirty) const {
    // A dirty window passes even twice in one refresh. The initial UINT64_MAX keeps refresh 0 from
    // counting as already shown.
    if (!window_dirty && (refresh == last_refresh_shown_ || SameAsShown(view, refresh)))
        return std::nullopt;
    FrameToShow frame;
    frame.graphics = view.graphics();
    frame.full_redraw = window_dirty;
    // The range can be empty in a dirty window: nothing to raster, yet full_redraw still asks for
    // all pixels.
    if (!frame.graphics)
        ChangedTextRows(view, refresh, frame.first_row, frame.last_row);
    return frame;
}

void FramePlan::Shown(const VideoView& view, std::uint64_t refresh) {
    ShownState& s = shown_;
    view.Capture(s.frame);
    if (!view.graphics()) {
        s.cursor = CursorOf(view, refresh);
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
    // The next blink that shows: the cursor's, if it is drawn in its on
    // phase, else that of the blinking characters, if any.
    if (CursorOf(view, kAnyPhase).cell >= 0)
        return (refresh / kCursorBlinkRefreshes + 1) * kCursorBlinkRefreshes;
    // Rounds to the next phase boundary, strictly after refresh: at exactly one period it gives
    // two.
    if (HasBlinkingCharacters(view))
        return (refresh / kTextBlinkRefreshes + 1) * kTextBlinkRefreshes;
    return std::nullopt;
}

}  // namespace vague::host
