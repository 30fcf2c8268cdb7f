/*
 * Runs the program once and folds its ending, a plain return or one of four caught exception
 * types, into a ProgramEnd of exit code and message.
 */
#include "host/program_run.h"

#include <exception>
#include <new>

#include "app/startup.h"
#include "host/core/host.h"
#include "host/exit_status.h"
#include "platform/runtime.h"

namespace vague::host {

ProgramEnd RunProgramToEnd() {
    ProgramEnd end;
    try {
        app::RunProgram();
    } catch (const rt::Halt& halt) {
        // The message stays empty, which marks an ending by the program itself.
        end.code = halt.code;
    } catch (const HostStop& stop) {
        end.message = stop.message;
        end.code = stop.exit_code;
    } catch (const std::bad_alloc&) {
        // The host still puts back what it changed and shows the last screen.
        end.message = "vague: out of memory";
        end.code = exit_status::kOutOfMemory;
    } catch (const std::exception& e) {
        // std::bad_alloc derives from std::exception, so its handler has to stay ahead of this
        // one.
        end.message = std::string("vague: ") + e.what();
        end.code = exit_status::kInternal;
    }
    return end;
}

}  // namespace vague::host
