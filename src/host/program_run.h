#pragma once
// The program's run from its start to its end, however it ends: its halt
// (Esc, a report, a run-time error), a HostStop (the window closed, a
// signal, the key script used up), or a fault (out of memory, any other
// exception). Every entry (the native one, the browser page's) runs the
// program this way, so each ending gets the same status and message.

#include <string>

namespace vague::host {

struct ProgramEnd {
    int code = 0;
    // Why the run was ended from outside, as the whole line to print once
    // the host has put back what it changed ("vague: key script ended");
    // empty when the program ended by itself.
    std::string message;
};

// Runs the program on the machine and runtime bound for this run.
ProgramEnd RunProgramToEnd();

}  // namespace vague::host
