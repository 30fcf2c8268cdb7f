/*
 * Implements heap accounting, halting, the error report, parameters and line output as free
 * functions over the one bound Runtime. Bind must come first, because Bound dereferences the
 * global pointer. A failed GetMem goes to RunError, which prints through StdWriteLn and then
 * throws Halt by way of DoHalt.
 */
#include "platform/runtime.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/pc.h"

namespace vague::rt {

namespace {
Runtime* g_runtime = nullptr;
}

// The count reads the member settings_, not the moved-from parameter, so settings_ must stay
// declared before free_bytes_.
Runtime::Runtime(RuntimeSettings settings)
    : settings_(std::move(settings)), free_bytes_(settings_.free_bytes) {}

std::uint8_t* Runtime::Allocate(std::uint32_t size) {
    if (size > 0xFFFF || size > free_bytes_)
        return nullptr;
    free_bytes_ -= size;
    // Zeroed, so that reading a block before writing it is at least repeatable.
    auto* block = new std::uint8_t[size == 0 ? 1 : size]();
    blocks_[block] = size;
    return block;
}

// The count follows the caller's size, not the recorded one: allocating 100 and releasing 60
// leaves it 40 lower, though the whole block is deleted.
void Runtime::Release(std::uint8_t* block, std::uint32_t size) {
    if (block == nullptr)
        return;
    auto it = blocks_.find(block);
    assert(it != blocks_.end() && "release of a block that was not allocated");
    if (it == blocks_.end())
        return;
    // The language releases as many bytes as the caller names.
    free_bytes_ += size;
    blocks_.erase(it);
    delete[] block;
}

Runtime::~Runtime() {
    for (auto& [block, size] : blocks_)
        delete[] block;
}

void Bind(Runtime* runtime) {
    g_runtime = runtime;
}

Runtime& Bound() {
    assert(g_runtime != nullptr && "no runtime is bound to this run");
    return *g_runtime;
}

void DoHalt(int code) {
    throw Halt{code};
}

void RunError(int code, std::uint16_t segment, std::uint16_t offset) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.", code, segment, offset);
    StdWriteLn(line);
    DoHalt(code);
}

std::uint32_t MemAvail() {
    return Bound().free_bytes();
}

std::uint8_t* GetMem(std::uint32_t size) {
    std::uint8_t* block = Bound().Allocate(size);
    if (block == nullptr)
        RunError(203);
    return block;
}

void FreeMem(std::uint8_t* block, std::uint32_t size) {
    Bound().Release(block, size);
}

PString ParamStr(int n) {
    const auto& params = Bound().settings().params;
    if (n < 1 || n > static_cast<int>(params.size()))
        return PString();
    return PString(params[n - 1]);
}

namespace {
void ToScreen(std::string_view cp437) {
    for (char c : cp437) {
        Regs r;
        // AH=0Eh is teletype output, AL the character. The unsigned cast stops sign extension: E9h
        // gives 0EE9h, where a signed char would turn AH into FFh.
        r.ax = std::uint16_t(0x0E00 | static_cast<unsigned char>(c));
        r.bx = 0x000F;
        pc::Int10(r);
    }
}
}  // namespace

void StdWriteLn(std::string_view cp437) {
    const OutputTarget& out = Bound().settings().output;
    // The screen wins when both targets are set; with neither, the line is dropped.
    if (out.to_screen) {
        ToScreen(cp437);
        ToScreen("\r\n");
    } else if (out.sink) {
        out.sink(cp437::ToUtf8(cp437) + "\n");
    }
}

}  // namespace vague::rt
