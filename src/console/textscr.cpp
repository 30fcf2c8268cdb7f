#include "console/textscr.h"

#include <cstring>

#include "platform/pc.h"

namespace vague::textscr {

State state;

namespace {

constexpr int kRowBytes = 160;
constexpr int kLastRow = kScreenBytes - kRowBytes;  // offset 3840, row 24
constexpr int kEndCell = kScreenBytes / 2;          // cell index of EndPosition

std::uint8_t* Screen() {
    return pc::RealPtr(video::kTextSegment, 0);
}

std::uint8_t CursorColumn() {
    return pc::PeekByte(bda::kSegment, bda::kCursorColumn);
}
std::uint8_t CursorRow() {
    return pc::PeekByte(bda::kSegment, bda::kCursorRow);
}
void StoreCursor(std::uint8_t column, std::uint8_t row) {
    pc::PokeByte(bda::kSegment, bda::kCursorColumn, column);
    pc::PokeByte(bda::kSegment, bda::kCursorRow, row);
}

void CrtcWrite(std::uint8_t index, std::uint8_t value) {
    pc::OutWord(port::kCrtcIndex, std::uint16_t(index | (value << 8)));
}

// Cursor location registers: high byte of the cell index into 0Eh first,
// then the low byte into 0Fh.
void LoadHardwareCursor(std::uint16_t cell) {
    CrtcWrite(crtc::kCursorLocationHigh, std::uint8_t(cell >> 8));
    CrtcWrite(crtc::kCursorLocationLow, std::uint8_t(cell));
}

// The cursor as a byte offset. Past the end of the screen counts as
// EndPosition: the BIOS bytes can hold anything, and no write may start
// outside the screen.
int CursorOffset() {
    int offset = kRowBytes * CursorRow() + 2 * CursorColumn();
    return offset > kScreenBytes ? kScreenBytes : offset;
}

// Stores one cell. Offsets outside the 4000 bytes of the screen are not
// written; the write rule never produces them, a run of FillChars past the
// last cell does.
void PutCell(int offset, char ch, std::uint8_t attr) {
    if (offset < 0 || offset + 1 >= kScreenBytes)
        return;
    std::uint8_t* cell = Screen() + offset;
    cell[0] = static_cast<std::uint8_t>(ch);
    cell[1] = attr;
}

// The write rule: writes `text` from `pos` on in `attr`, scrolling by one row
// each time the text runs past the end of the screen, and returns the offset
// after the last character. A text that ends exactly on the last cell
// returns 4000 (EndPosition) without scrolling; a start at EndPosition
// scrolls first. A start before the screen (a centred text of more than 80
// characters on row 0) drops the characters that would lie above it.
int WriteRule(int pos, std::string_view text, std::uint8_t attr) {
    if (pos < 0) {
        std::size_t hidden = std::size_t(-pos + 1) / 2;
        text.remove_prefix(hidden < text.size() ? hidden : text.size());
        pos = 0;
    }
    if (pos > kScreenBytes)
        pos = kScreenBytes;
    auto put = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            PutCell(pos, text[i], attr);
            pos += 2;
        }
        text.remove_prefix(count);
    };
    if (pos + 2 * int(text.size()) > kScreenBytes) {
        for (;;) {
            put(std::size_t(kScreenBytes - pos) / 2);
            ScrollUp();
            pos -= kRowBytes;
            if (pos + 2 * int(text.size()) < kScreenBytes)
                break;
        }
    }
    put(text.size());
    return pos;
}

}  // namespace

void Reset() {
    state = State{};
}

void Init() {
    state.TextAttr = 0x07;
}

void TextMode3() {
    Regs r;
    r.ax = bios::Ax(bios::kSetMode, video::kTextMode);
    pc::Int10(r);
    state.TextAttr = 0x07;
}

void ClearScreen() {
    std::uint8_t* screen = Screen();
    for (int i = 0; i < kScreenBytes; i += 2) {
        screen[i] = 0x20;
        screen[i + 1] = 0x07;
    }
    GotoXY(0, 0);
}

void GotoXY(std::uint8_t column, std::uint8_t row) {
    StoreCursor(column, row);
    LoadHardwareCursor(std::uint16_t(80 * row + column));
}

void SetCursorOfs(std::uint16_t offset) {
    LoadHardwareCursor(std::uint16_t(offset / 2));
    StoreCursor(std::uint8_t((offset % kRowBytes) / 2), std::uint8_t(offset / kRowBytes));
}

void SetCursorX(std::uint8_t column) {
    if (column > 79)
        column = 79;
    std::uint8_t row = CursorRow();
    pc::PokeByte(bda::kSegment, bda::kCursorColumn, column);
    LoadHardwareCursor(std::uint16_t(80 * row + column));
}

void SaveCursor() {
    state.SavedCursor.column = CursorColumn();
    state.SavedCursor.row = CursorRow();
}

void RestoreCursor() {
    GotoXY(state.SavedCursor.column, state.SavedCursor.row);
}

void MoveCursor(std::int16_t delta) {
    int new_column = CursorColumn() + delta;
    int row = CursorRow();
    if (new_column >= 0 && new_column < 80 && row < 25) {
        SetCursorX(std::uint8_t(new_column));
        return;
    }
    while (new_column < 0 && row > 0) {
        new_column += 80;
        --row;
    }
    while (new_column >= 80 && row < 25) {
        new_column -= 80;
        ++row;
    }
    // A move that would end before the first cell stops there; one that
    // would end past EndPosition stops at EndPosition.
    int cell = 80 * row + new_column;
    if (cell < 0) {
        GotoXY(0, 0);
    } else if (cell >= kEndCell) {
        GotoXY(0, 25);
    } else {
        GotoXY(std::uint8_t(new_column), std::uint8_t(row));
    }
}

void NormalCursor() {
    CrtcWrite(crtc::kCursorStart, 0x0E);
    CrtcWrite(crtc::kCursorEnd, 0x0F);
}

void SetCursorShape(std::uint8_t start_line, std::uint8_t end_line) {
    CrtcWrite(crtc::kCursorStart, start_line);
    CrtcWrite(crtc::kCursorEnd, end_line);
}

void ScrollUp() {
    std::uint8_t* screen = Screen();
    std::memmove(screen, screen + kRowBytes, kLastRow);
    for (int i = kLastRow; i < kScreenBytes; i += 2) {
        screen[i] = 0x20;
        screen[i + 1] = 0x07;
    }
}

void NewLine() {
    int row = CursorRow() + 1;
    // From EndPosition (or a row byte past it) the cursor stands on a row
    // below the screen: that row becomes the empty line and the cursor goes
    // to the one after it, both scrolled into view.
    if (row > 25) {
        ScrollUp();
        row = 25;
    }
    if (row == 25) {
        ScrollUp();
        row = 24;
    }
    GotoXY(0, std::uint8_t(row));
}

void NewLineAt(std::uint16_t offset) {
    if (offset > kScreenBytes)
        offset = kScreenBytes;
    int column = (offset % kRowBytes) / 2;
    int row = offset / kRowBytes;
    if (column != 0) {
        ++row;
        if (row == 25) {
            ScrollUp();
            row = 24;
        }
    }
    GotoXY(0, std::uint8_t(row));
}

void Write(const PString& text) {
    WriteAttr(text, state.TextAttr);
}

void WriteLn(const PString& text) {
    if (text.empty()) {
        NewLine();
        return;
    }
    WriteLnAttr(text, state.TextAttr);
}

void WriteAttr(const PString& text, std::uint8_t attr) {
    SetCursorOfs(std::uint16_t(WriteRule(CursorOffset(), text.view(), attr)));
}

void WriteLnAttr(const PString& text, std::uint8_t attr) {
    NewLineAt(std::uint16_t(WriteRule(CursorOffset(), text.view(), attr)));
}

void WriteAt(std::int8_t x, std::int8_t y, const PString& text, std::uint8_t attr) {
    int column = x;
    int row = y;
    if (column < 0) {
        // Rounded down, also below zero: a text of 81 characters starts one
        // cell before the beginning of the row.
        int spare = 80 - int(text.size());
        column = spare >= 0 ? spare / 2 : -((1 - spare) / 2);
    }
    if (row < 0)
        row = 12;
    int pos = std::int16_t(kRowBytes * row + 2 * column);
    SetCursorOfs(std::uint16_t(WriteRule(pos, text.view(), attr)));
}

void FillChars(std::uint8_t count, char ch, std::uint8_t attr) {
    int pos = CursorOffset();
    for (int i = 0; i < count; ++i) {
        PutCell(pos, ch, attr);
        pos += 2;
    }
    // A run past the last cell writes only what lies on the screen and
    // leaves the cursor at EndPosition.
    SetCursorOfs(std::uint16_t(pos > kScreenBytes ? kScreenBytes : pos));
}

}  // namespace vague::textscr
