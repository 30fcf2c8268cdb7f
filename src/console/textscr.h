#pragma once
// TextScr: the 80x25 colour text screen, written straight into text memory
// at B800:0000. The cursor is the BIOS's own cursor of page 0 (the bytes at
// 0040:0050 column and 0040:0051 row) and is mirrored into the CRTC cursor
// location registers, so output through DOS continues where the console
// stopped. Positions inside the module are byte offsets (160 * row + 2 *
// column); EndPosition is offset 4000, one place past the last cell. Output
// past the bottom scrolls by one row; blank cells are 20h in attribute 07h.

#include <cstdint>

#include "platform/pstring.h"

namespace vague::textscr {

constexpr std::uint16_t kScreenBytes = 4000;  // also EndPosition

struct CursorPlace {
    std::uint8_t column = 0;
    std::uint8_t row = 0;
};

struct State {
    std::uint8_t TextAttr = 0;  // attribute of Write and WriteLn
    CursorPlace SavedCursor;    // the one slot of SaveCursor
};
extern State state;

void Reset();
void Init();  // TextAttr := 07h

void TextMode3();
void ClearScreen();
void GotoXY(std::uint8_t column, std::uint8_t row);
void SetCursorOfs(std::uint16_t offset);
void SetCursorX(std::uint8_t column);
void SaveCursor();
void RestoreCursor();
void MoveCursor(std::int16_t delta);
void NormalCursor();
void SetCursorShape(std::uint8_t start_line, std::uint8_t end_line);
void ScrollUp();
void NewLine();
void NewLineAt(std::uint16_t offset);
void Write(const PString& text);
void WriteLn(const PString& text);
void WriteAttr(const PString& text, std::uint8_t attr);
void WriteLnAttr(const PString& text, std::uint8_t attr);
void WriteAt(std::int8_t x, std::int8_t y, const PString& text, std::uint8_t attr);
void FillChars(std::uint8_t count, char ch, std::uint8_t attr);

}  // namespace vague::textscr
