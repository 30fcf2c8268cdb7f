/*
 * Edits one line of text in place, in a field of fixed width that may run over several screen
 * rows. ReadLine takes one key code at a time and keeps the string, the edit position and the
 * screen cursor in step. The cursor saved at the field's start is the origin for placing it again
 * after a redraw, so the field must not move once it is saved; BringFieldOnScreen makes the room
 * beforehand.
 */
#include "console/readline.h"

#include <string_view>

#include "console/keys.h"
#include "console/textscr.h"
#include "platform/pc.h"

namespace vague::textscr {

namespace {

// A text cell takes two bytes, the character and its attribute.
constexpr int kScreenCells = kScreenBytes / 2;  // cell index of EndPosition

std::uint8_t CursorColumn() {
    return pc::PeekByte(bda::kSegment, bda::kCursorColumn);
}
std::uint8_t CursorRow() {
    return pc::PeekByte(bda::kSegment, bda::kCursorRow);
}

// The editor relies on its field staying where it was drawn, and neither the
// field's drawing nor its cursor moves may leave the screen. A field that
// would reach past EndPosition is therefore brought onto the screen first: the
// screen scrolls up by as many rows as the field lacks and the field starts
// that many rows higher. A cursor off the screen counts as EndPosition.
void BringFieldOnScreen(int max_len) {
    int start = 80 * CursorRow() + CursorColumn();
    bool moved = false;
    // With the start limited to kScreenCells, the field lacks at most max_len cells. For 255 that
    // is (255 + 79) / 80 = 4 rows of scrolling.
    if (start > kScreenCells) {
        start = kScreenCells;
        moved = true;
    }
    int overflow = start + max_len - kScreenCells;
    if (overflow > 0) {
        // Rounds up to whole rows: 80 missing cells need one row, 81 need two.
        int rows = (overflow + 79) / 80;
        for (int i = 0; i < rows; ++i)
            ScrollUp();
        // Whole rows are subtracted, so the column stays and the field keeps its place relative to
        // the text that scrolled with it.
        start -= 80 * rows;
        moved = true;
    }
    if (moved)
        GotoXY(std::uint8_t(start % 80), std::uint8_t(start / 80));
}

void WriteChar(char ch) {
    Write(PString(std::string_view(&ch, 1)));
}

// Draws the characters from `position` (from 1) to the end of the text, one
// call each, in TextAttr (the editor's Attr).
void WriteFrom(const PString& line, int position) {
    // position counts from 1 but line[] from 0. After the last character was deleted, position
    // lies behind the text and nothing is drawn.
    for (int i = position; i <= int(line.size()); ++i)
        WriteChar(line[i - 1]);
}

}  // namespace

// Starts with the cursor behind the given text. Enter returns true with the edited text; Esc
// returns false and empties line, so a caller that needs the old text must keep a copy.
bool ReadLine(PString& line, std::uint8_t max_len, std::uint8_t attr, std::uint8_t blank_attr) {
    bool result = true;
    int max = max_len == 0 ? 255 : max_len;
    if (int(line.size()) > max)
        line.SetLength(max);
    // WriteChar draws in this shared attribute. The loop has no return inside, so the restoring
    // line after it is reached for Esc as well as Enter.
    std::uint8_t saved_attr = state.TextAttr;
    state.TextAttr = attr;
    // Has to precede SaveCursor: scrolling afterwards would leave the saved position pointing at
    // the wrong row.
    BringFieldOnScreen(max);
    SaveCursor();
    WriteAttr(line, attr);
    if (int(line.size()) != max) {
        int free = max - int(line.size());
        FillChars(std::uint8_t(free), ' ', blank_attr);
        MoveCursor(std::int16_t(-free));
    }
    // Position counts from 1 and may reach 256 after a full 255-character
    // text, so it is held wider than a byte.
    int position = int(line.size()) + 1;
    bool insert_mode = false;

    for (bool done = false; !done;) {
        std::uint8_t key = keys::ReadKey();
        // The length before the key takes effect; the cases below count from this old value even
        // after they change the text.
        int length = int(line.size());
        switch (key) {
            case keys::kEsc:
                line = PString();
                result = false;
                done = true;
                break;
            case keys::kIns:
                insert_mode = !insert_mode;
                if (insert_mode)
                    SetCursorShape(0, 15);
                else
                    NormalCursor();
                break;
            case keys::kDel:
                if (position <= length) {
                    // "ABCD" at position 2 becomes "ACD": C and D are drawn one cell further left,
                    // and the blank covers the old D.
                    Delete(line, std::size_t(position), 1);
                    WriteFrom(line, position);
                    WriteAttr(" ", blank_attr);
                    RestoreCursor();
                    MoveCursor(std::int16_t(position - 1));
                }
                break;
            case keys::kBackspace:
                if (position > 1) {
                    // Behind the text nothing has to shift: one cell is blanked, and the second
                    // step back undoes the advance of that write.
                    if (position == length + 1) {
                        --position;
                        line.SetLength(std::size_t(length - 1));
                        MoveCursor(-1);
                        WriteAttr(" ", blank_attr);
                        MoveCursor(-1);
                    } else {
                        Delete(line, std::size_t(position - 1), 1);
                        // WriteFrom draws at the cursor, so the cursor steps onto the deleted
                        // character's cell first.
                        MoveCursor(-1);
                        --position;
                        WriteFrom(line, position);
                        WriteAttr(" ", blank_attr);
                        RestoreCursor();
                        MoveCursor(std::int16_t(position - 1));
                    }
                }
                break;
            case keys::kLeft:
                if (position > 1) {
                    --position;
                    MoveCursor(-1);
                }
                break;
            case keys::kRight:
                if (position <= length) {
                    ++position;
                    MoveCursor(1);
                }
                break;
            case keys::kUp:
                if (position > 80) {
                    position -= 80;
                    MoveCursor(-80);
                }
                break;
            case keys::kDown:
                if (position <= length) {
                    // Stops just behind the text: with 100 characters, position 50 goes to 101
                    // instead of 130. The distance varies, so the cursor is placed from the
                    // field's start.
                    position = position + 80 < length + 1 ? position + 80 : length + 1;
                    RestoreCursor();
                    MoveCursor(std::int16_t(position - 1));
                }
                break;
            case keys::kHome:
                RestoreCursor();
                position = 1;
                break;
            case keys::kEnd:
                position = length + 1;
                RestoreCursor();
                MoveCursor(std::int16_t(length));
                break;
            case keys::kEnter:
                done = true;
                break;
            // Named here so that they do not reach the default case and enter the text as
            // characters.
            case keys::kTab:
            case keys::kPgUp:
            case keys::kPgDn:
                break;
            default:
                if (key >= keys::kF1 && key <= keys::kF10)
                    break;
                if (insert_mode) {
                    if (length < max) {
                        line.SetLength(std::size_t(length) + 1);
                        // Runs from the end so that no character is overwritten before it is
                        // copied. "AC" with B typed at position 2 becomes "ACC", then "ABC".
                        for (int i = length; i >= position; --i)
                            line[std::size_t(i)] = line[std::size_t(i - 1)];
                        line[std::size_t(position - 1)] = char(key);
                        WriteFrom(line, position);
                        RestoreCursor();
                        MoveCursor(std::int16_t(position));
                        ++position;
                    }
                } else if (position <= length || length < max) {
                    // position is at most length + 1, so the text grows by one character here. In
                    // a full field, existing characters can still be overwritten.
                    if (position > length)
                        line.SetLength(std::size_t(position));
                    line[std::size_t(position - 1)] = char(key);
                    ++position;
                    WriteChar(char(key));
                }
                break;
        }
    }

    state.TextAttr = saved_attr;
    RestoreCursor();
    MoveCursor(std::int16_t(max));
    // Leaves the cursor below the field, whatever the text's length. A field that ends with its
    // row has already put it in column 0, and a NewLine there would add an empty row.
    if (CursorColumn() != 0)
        NewLine();
    if (insert_mode)
        NormalCursor();
    return result;
}

}  // namespace vague::textscr
