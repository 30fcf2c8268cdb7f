// The entry of vague: parses the options, builds the virtual PC and its host,
// runs the program and ends with its exit code.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "app/startup.h"
#include "app/wave.h"
#include "cli.h"
#include "convert/command.h"
#include "convert/hint.h"
#include "host/console_font.h"
#include "host/exit_status.h"
#include "host/select.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/runtime.h"

using namespace vague;

namespace {

int Run(int argc, char** argv) {
    ParseResult parsed = ParseCommandLine(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "vague: %s\nTry 'vague --help' for more information.\n",
                     parsed.error.c_str());
        return exit_status::kUsage;
    }
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("vague %s\n", VAGUE_VERSION);
        return 0;
    }
    if (options.convert)
        return convert::RunConvert(options.convert_request);

    rt::RuntimeSettings runtime_settings;
    runtime_settings.free_bytes = options.machine.memory_bytes;
    runtime_settings.params = options.program_params;
    // DOS writes the program's standard output on the screen when it is the
    // console, and into the file or pipe it is redirected to otherwise.
    runtime_settings.output.to_screen = isatty(STDOUT_FILENO);
    runtime_settings.output.sink = [](std::string_view utf8) {
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    };

    std::string error;
    int host_status = 0;
    std::unique_ptr<host::Host> host = host::MakeHost(options, error, host_status);
    if (!host) {
        std::fprintf(stderr, "vague: %s\n", error.c_str());
        return host_status;
    }
    Machine machine(options.machine, *host);
    // The video BIOS's ROM 8x8 font, from the console fonts of the system.
    // Without them its glyphs stay blank: only BIOS text in mode 13h would
    // show nothing, which is no reason to refuse the run.
    std::string font_error;
    if (!host::InstallRomFont8(machine, font_error))
        std::fprintf(stderr, "vague: %s\n", font_error.c_str());
    rt::Runtime runtime(std::move(runtime_settings));
    pc::Bind(&machine);
    rt::Bind(&runtime);
    host->Attach(machine);

    int code = 0;
    std::string stop_message;
    try {
        app::RunProgram();
    } catch (const rt::Halt& halt) {
        code = halt.code;
    } catch (const host::HostStop& stop) {
        stop_message = stop.message;
        code = stop.exit_code;
    } catch (const std::bad_alloc&) {
        // The host still puts back what it changed and shows the last screen.
        stop_message = "vague: out of memory";
        code = exit_status::kOutOfMemory;
    } catch (const std::exception& e) {
        stop_message = std::string("vague: ") + e.what();
        code = exit_status::kInternal;
    }
    std::fflush(stdout);
    code = host->Finish(code);
    // Why the host ended the run comes last, after the exit echo and once
    // the terminal is back to normal, where it stays readable.
    if (!stop_message.empty())
        std::fprintf(stderr, "%s\n", stop_message.c_str());
    // A report (status 1) about a file that is a picture, but not the
    // program's kind of PCX: the program's report stays as it was, and a
    // line after it says what the file is and how to convert it.
    if (code == 1 && stop_message.empty() && !wave::state.ImageName.empty()) {
        std::string hint = convert::PictureHint(cp437::ToUtf8(wave::state.ImageName.view()));
        std::fputs(hint.c_str(), stderr);
    }
    pc::Bind(nullptr);
    rt::Bind(nullptr);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing may end the process without a word: an allocation that fails
    // before or after the run is reported as well.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("vague: out of memory\n", stderr);
        return exit_status::kOutOfMemory;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vague: %s\n", e.what());
        return exit_status::kInternal;
    }
}
