#pragma once
// The small interface between the entry and the host that shows the virtual
// PC: a window (SDL2), a terminal, or nothing (headless). A host is the
// machine's MachineHost (it owns the clock and the input, and shows frames
// while the program waits), plus two calls from the entry.

#include <string>

#include "platform/machine.h"

namespace vague::host {

class Host : public MachineHost {
  public:
    // The machine exists and the program is about to start. A host that needs
    // a window or a terminal opens it lazily, when the program first waits
    // for the user or shows graphics, so a run that ends at once shows none.
    virtual void Attach(Machine& machine) = 0;
    // The program ended with `exit_code` (its halt, a run-time error, or a
    // HostStop). The host writes what it must (the final snapshot, the exit
    // echo of the last text screen), puts back what it changed and says
    // which code the process should end with (normally `exit_code`).
    virtual int Finish(int exit_code) = 0;
};

// Thrown by a host to end the run from outside the program: the window was
// closed (code 0), the key script is used up (125, with a message for
// standard error). Caught by the entry only, like rt::Halt. The message is
// the whole line ("vague: key script ended"); the entry prints it as it is.
struct HostStop {
    int exit_code = 0;
    std::string message;
};

}  // namespace vague::host
