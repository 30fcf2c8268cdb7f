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

// ReadBufferedByte for a tight loop: a copy of the index that can live in a
// register. Next hands out the same bytes as ReadBufferedByte, one at a
// time, for as long as Room says; the last byte of a fill, whose read-ahead
// makes the next fill, is left to ReadBufferedByte. The index is written
// back when the stretch ends, so no other read may come in between.
class Stretch {
  public:
    Stretch()
        : ptr_(state.BufPtr),
          index_(state.BufIndex),
          stop_(state.BufEnd ? state.BufIndex : std::uint32_t(state.BufCount) - 1) {}
    ~Stretch() { state.BufIndex = std::uint16_t(index_); }
    Stretch(const Stretch&) = delete;
    Stretch& operator=(const Stretch&) = delete;

    // Bytes that Next may still hand out.
    std::uint32_t Room() const { return stop_ - index_; }
    std::uint8_t Next() { return ptr_[index_++]; }

  private:
    const std::uint8_t* ptr_;
    std::uint32_t index_;
    std::uint32_t stop_;
};

}  // namespace vague::bufread
