/*
 * A ring that Push fills and Read drains; the host's KeyboardService runs before either reader
 * looks at it.
 */
#include "platform/keyboard.h"

#include "platform/machine.h"

namespace vague {

bool Keyboard::Push(Keystroke key) {
    if (full())
        return false;
    ring_[(head_ + count_) % kCapacity] = key;
    ++count_;
    return true;
}

const Keystroke* Keyboard::Peek() {
    machine_.host().KeyboardService(false);
    return empty() ? nullptr : &ring_[head_];
}

Keystroke Keyboard::Read() {
    machine_.host().KeyboardService(empty());
    // Going on while empty would return a stale slot and wrap count_ below zero.
    while (empty())
        machine_.host().KeyboardService(true);
    Keystroke key = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return key;
}

}  // namespace vague
