#include "launch/run.h"

#include <cstdio>
#include <exception>
#include <new>

#include "app/startup.h"
#include "common/exit_status.h"
#include "host/pixels/console_font.h"
#include "platform/cp437.h"
#include "platform/pc.h"

namespace vague::launch {

BoundRun::BoundRun(Machine& machine, rt::Runtime& runtime) {
    pc::Bind(&machine);
    rt::Bind(&runtime);
}

BoundRun::~BoundRun() {
    pc::Bind(nullptr);
    rt::Bind(nullptr);
}

ProgramEnd RunProgramToEnd() {
    ProgramEnd end;
    try {
        app::RunProgram();
    } catch (const rt::Halt& halt) {
        end.code = halt.code;
    } catch (const host::HostStop& stop) {
        end.message = stop.message;
        end.code = stop.exit_code;
    } catch (const std::bad_alloc&) {
        // The host still puts back what it changed and shows the last screen.
        end.message = "vague: out of memory";
        end.code = exit_status::kOutOfMemory;
    } catch (const std::exception& e) {
        end.message = std::string("vague: ") + e.what();
        end.code = exit_status::kInternal;
    }
    if (!app::ImageName().empty())
        end.image_name = cp437::ToUtf8(app::ImageName());
    return end;
}

ProgramEnd RunOnHost(host::Host& host, const MachineSettings& machine_settings,
                     rt::RuntimeSettings runtime_settings) {
    Machine machine(machine_settings, host);
    // The video BIOS's ROM 8x8 font, from the console fonts of the system.
    // Without them its glyphs stay blank: only BIOS text in mode 13h would
    // show nothing, which is no reason to refuse the run.
    std::string font_error;
    if (!host::InstallRomFont8(machine, font_error))
        std::fprintf(stderr, "vague: %s\n", font_error.c_str());
    rt::Runtime runtime(std::move(runtime_settings));
    BoundRun bound(machine, runtime);
    host.Attach(machine);
    ProgramEnd end = RunProgramToEnd();
    std::fflush(stdout);
    end.code = host.Finish(end.code);
    return end;
}

}  // namespace vague::launch
