// The entry of vague: parses the options, builds the virtual PC and its host,
// runs the program and ends with its exit code.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/startup.h"
#include "cli.h"
#include "host/console_font.h"
#include "host/select.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/runtime.h"

using namespace vague;

namespace {
// sysexits.h: a usage error; the chosen host is not available.
constexpr int kExitUsage = 64;
constexpr int kExitUnavailable = 69;
}  // namespace

int main(int argc, char** argv) {
    ParseResult parsed = ParseCommandLine(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "vague: %s\nTry 'vague --help' for more information.\n",
                     parsed.error.c_str());
        return kExitUsage;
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

    rt::RuntimeSettings runtime_settings;
    runtime_settings.free_bytes = options.machine.memory_bytes;
    for (const std::string& arg : options.program_args) {
        std::optional<std::string> cp437 = cp437::FromUtf8(arg);
        if (!cp437) {
            std::fprintf(stderr, "vague: '%s' has characters that code page 437 lacks\n",
                         arg.c_str());
            return kExitUsage;
        }
        runtime_settings.params.push_back(*cp437);
    }
    // DOS writes the program's standard output on the screen when it is the
    // console, and into the file or pipe it is redirected to otherwise.
    runtime_settings.output.to_screen = isatty(STDOUT_FILENO);
    runtime_settings.output.sink = [](std::string_view utf8) {
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    };

    std::string error;
    std::unique_ptr<host::Host> host = host::MakeHost(options, error);
    if (!host) {
        std::fprintf(stderr, "vague: %s\n", error.c_str());
        return kExitUnavailable;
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
    try {
        app::RunProgram();
    } catch (const rt::Halt& halt) {
        code = halt.code;
    } catch (const host::HostStop& stop) {
        if (!stop.message.empty())
            std::fprintf(stderr, "%s\n", stop.message.c_str());
        code = stop.exit_code;
    }
    std::fflush(stdout);
    code = host->Finish(code);
    pc::Bind(nullptr);
    rt::Bind(nullptr);
    return code;
}
