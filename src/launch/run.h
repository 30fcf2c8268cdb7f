#pragma once
// The program's run from its start to its end, however it ends: its halt
// (Esc, a report, a run-time error), a HostStop (the window closed, a
// signal, the key script used up), or a fault (out of memory, any other
// exception). Every entry (the native one, the browser page's) runs the
// program this way, so each ending gets the same status and message, and
// the machine and the runtime are bound for the run and unbound after it
// on every path.

#include <string>

#include "host/core/host.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace vague::launch {

// Binds a machine and a runtime for the calls of pc.h and of the runtime,
// for the life of the object.
class BoundRun {
  public:
    BoundRun(Machine& machine, rt::Runtime& runtime);
    ~BoundRun();
    BoundRun(const BoundRun&) = delete;
    BoundRun& operator=(const BoundRun&) = delete;
};

struct ProgramEnd {
    int code = 0;
    // Why the run was ended from outside, as the whole line to print once
    // the host has put back what it changed ("vague: key script ended");
    // empty when the program ended by itself.
    std::string message;
    // The picture the program was asked for (UTF-8), once it had a name
    // for it; empty before.
    std::string image_name;
};

// Runs the program on the machine and runtime bound for this run.
ProgramEnd RunProgramToEnd();

// The whole run on `host`: the machine (with the ROM font of the system:
// a missing one is said on standard error and the run goes on), the
// runtime, the binding, the program, and the host's Finish, whose status
// is the one returned.
ProgramEnd RunOnHost(host::Host& host, const MachineSettings& machine_settings,
                     rt::RuntimeSettings runtime_settings);

}  // namespace vague::launch
