/*
 * Serves a file as single bytes through one heap block, all of it kept in the shared state. The
 * caller opens BufFile first; OpenReadBuffer then sizes the block and makes the first fill, and
 * the inline reader calls Fill again each time the block is used up.
 */
#include "image/bufread.h"

#include <algorithm>

#include "errors/errors.h"
#include "platform/cp437.h"
#include "platform/runtime.h"

namespace vague::bufread {

State state;

void Reset() {
    state = State{};
}

void Init() {}

namespace {
constexpr std::uint32_t kFreeFloor = 256;
constexpr std::int32_t kMaxFill = 65535;  // the largest block the heap gives
}  // namespace

void detail::Fill() {
    std::int32_t pos = rt::FilePos(state.BufFile);
    std::int64_t count = state.BufSize;
    // Shortens the last fill to end at the limit: at position 65535 with limit 70000, a full 65535
    // becomes 4465. The 64-bit sum cannot overflow.
    if (std::int64_t(pos) + state.BufSize > state.BufLimit)
        count = std::int64_t(state.BufLimit) - pos;
    // Also reached from the first fill when the limit is 0, so BufEnd is set before a byte is
    // fetched.
    if (count <= 0) {
        state.BufEnd = true;
        return;
    }
    rt::BlockRead(state.BufFile, state.BufPtr, std::uint16_t(count));
    state.BufCount = std::uint16_t(count);
    state.BufIndex = 0;
}

void OpenReadBuffer(std::int32_t Limit) {
    std::uint32_t free = rt::MemAvail();
    if (free < kFreeFloor) {
        errors::FatalErrorDetail("l'allouage du tampon de lecture dans le fichier"_cp,
                                 "Mémoire libre insuffisante"_cp,
                                 "manque:"_cp + IntToStr(kFreeFloor - free) + " octets");
    }
    std::int32_t size = rt::FileSize(state.BufFile);
    std::int64_t buf_size = free;
    buf_size = std::min<std::int64_t>(buf_size, size);
    // This cap keeps the 16-bit casts in Fill lossless.
    buf_size = std::min<std::int64_t>(buf_size, kMaxFill);
    state.BufSize = std::int32_t(std::max<std::int64_t>(buf_size, 0));
    state.BufPtr = rt::GetMem(std::uint32_t(state.BufSize));
    state.BufLimit = Limit >= 0 ? Limit : size;
    state.BufEnd = false;
    detail::Fill();
}

void CloseReadBuffer() {
    // A buffer that was never allocated is not released. The pointer is
    // cleared so that a second close cannot release the block twice.
    if (state.BufPtr == nullptr)
        return;
    rt::FreeMem(state.BufPtr, std::uint32_t(state.BufSize));
    state.BufPtr = nullptr;
}

}  // namespace vague::bufread
