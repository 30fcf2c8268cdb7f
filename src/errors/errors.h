#pragma once
// Errors: the fatal reports that end the program. Each switches to text mode
// 3, shows "Erreur lors de " + context + " :", then "└> " + message + ".",
// for the detailed form "(" + detail + ")", in their colours, and halts with
// ErrorExitCode. The texts are cut on entry to 63, 76 and 78 characters, so
// every line fits one screen row.

#include <cstdint>

#include "platform/pstring.h"

namespace vague::errors {

struct State {
    std::uint8_t ErrorExitCode = 0;
};
extern State state;

void Reset();
void Init();  // ErrorExitCode := 1

[[noreturn]] void FatalError(PStr<63> context, PStr<76> message);
[[noreturn]] void FatalErrorDetail(PStr<63> context, PStr<76> message, PStr<78> detail);

}  // namespace vague::errors
