#pragma once
// BufRead: hands out the bytes of BufFile one at a time from a heap buffer
// that it fills in blocks of up to 65535 bytes, and stops at a byte limit so
// that its user can read what lies behind it (the PCX palette) directly.
// After the last byte before the limit every call returns 0.
//
// A fill is made as soon as the last byte of the previous one is handed out,
// so between calls BufFile stands at the end of the most recent fill, and at
// the limit once the final fill has been made. The user opens and closes
// BufFile; OpenReadBuffer and CloseReadBuffer pair up around the reading.
// Free heap below 256 bytes is a fatal report; a fill that reads short
// (a limit past the end of the file) is run-time error 100.

#include <cstdint>

#include "platform/runtime_file.h"

namespace vague::bufread {

struct State {
    rt::File BufFile;
    std::uint8_t* BufPtr = nullptr;
    std::int32_t BufSize = 0;   // size of the buffer and of a full fill, 0..65535
    std::int32_t BufLimit = 0;  // file position at which reading stops
    std::uint16_t BufIndex = 0;
    std::uint16_t BufCount = 0;  // bytes of the most recent fill
    bool BufEnd = false;
};
extern State state;

void Reset();
void Init();

// Limit < 0: up to the end of the file.
void OpenReadBuffer(std::int32_t Limit);
void CloseReadBuffer();

namespace detail {
void Fill();
}

// Inline, so a decoder pays an index step per byte and a call per fill.
inline std::uint8_t ReadBufferedByte() {
    if (state.BufEnd)
        return 0;
    std::uint8_t b = state.BufPtr[state.BufIndex];
    if (++state.BufIndex == state.BufCount)
        detail::Fill();
    return b;
}

}  // namespace vague::bufread
