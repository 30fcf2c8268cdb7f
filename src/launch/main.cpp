// The entry of vague: parses the options, builds the virtual PC and its host,
// runs the program and ends with its exit code.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "convert/command.h"
#include "convert/disk.h"
#include "convert/hint.h"
#include "launch/cli.h"
#include "launch/run.h"
#include "launch/saver.h"
#include "launch/select.h"
#include "platform/cp437.h"
#include "platform/runtime.h"
#include "platform/runtime_file.h"
#include "version.h"

using namespace vague;
using namespace vague::launch;

namespace {

// One run of the program on a virtual PC of its own, shown by the host
// that the options choose; returns the process's exit status.
int RunOnce(const Options& options) {
    rt::RuntimeSettings runtime_settings;
    runtime_settings.free_bytes = options.machine.memory_bytes;
    runtime_settings.params = options.program_params;
    // DOS writes the program's standard output on the screen when it is the
    // console, and into the file or pipe it is redirected to otherwise.
    runtime_settings.output.to_screen = isatty(STDOUT_FILENO);
    runtime_settings.output.sink = [](std::string_view utf8) {
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    };

    // The disk converts a picture of another format as the program opens
    // it. The picture named on the command line is converted now, so that
    // the line that says so comes before anything is shown; one named at
    // the prompt, as it is opened, its line waiting for the end of the run
    // when the terminal draws the screen.
    std::vector<std::string> later_notes;
    const bool notes_wait = ChooseDisplay(options) == Display::kTerminal;
    bool running = false;
    std::unique_ptr<convert::ConvertingDisk> disk;
    if (!options.pcx_only) {
        disk = std::make_unique<convert::ConvertingDisk>(
            options.convert_request.settings,
            [&, quiet = options.record.quiet](const std::string& line) {
                if (quiet)
                    return;
                if (running && notes_wait)
                    later_notes.push_back("vague: " + line);
                else
                    std::fprintf(stderr, "vague: %s\n", line.c_str());
            });
        if (!options.program_params.empty()) {
            const std::string& name = options.program_params[0];
            // A name without an extension gets .pcx from the program: that
            // file is looked at when it is opened.
            std::size_t base = name.find_last_of("/\\:");
            base = base == std::string::npos ? 0 : base + 1;
            if (name.find('.', base) != std::string::npos)
                disk->Prepare(cp437::ToUtf8(name));
        }
        runtime_settings.open_filter = [&disk](int fd, const std::string& host_name) {
            return disk->Open(fd, host_name);
        };
    }

    std::string error;
    int host_status = 0;
    std::unique_ptr<host::Host> host = MakeHost(options, error, host_status);
    if (!host) {
        std::fprintf(stderr, "vague: %s\n", error.c_str());
        return host_status;
    }
    running = true;
    ProgramEnd end = RunOnHost(*host, options.machine, std::move(runtime_settings));
    running = false;
    // Why the host ended the run comes last, after the exit echo and once
    // the terminal is back to normal, where it stays readable.
    if (!end.message.empty())
        std::fprintf(stderr, "%s\n", end.message.c_str());
    for (const std::string& line : later_notes)
        std::fprintf(stderr, "%s\n", line.c_str());
    // A report (status 1) about a file that is a picture, but not the
    // program's kind of PCX, or the run-time error of a file shorter than
    // the PCX header it reads first (a small GIF or PNG): the program's
    // report stays as it was, and a line after it says what the file is
    // and how to convert it. A picture that the disk could not convert
    // (damaged, too large) says why instead.
    const bool image_refused = end.code == 1 || end.code == rt::io::kDiskReadError;
    if (image_refused && end.message.empty() && !end.image_name.empty()) {
        std::string reason = disk ? disk->Reason(end.image_name) : std::string();
        if (!reason.empty())
            std::fprintf(stderr, "vague: %s: %s\n", end.image_name.c_str(), reason.c_str());
        else
            std::fputs(convert::PictureHint(end.image_name).c_str(), stderr);
    }
    return end.code;
}

int Run(int argc, char** argv) {
    ParseResult parsed = ParseCommandLine(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "vague: %s\nTry 'vague --help' for more information.\n",
                     parsed.error.c_str());
        return exit_status::kUsage;
    }
    Options& options = parsed.options;
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("vague %s\n", Version());
        return 0;
    }
    if (options.convert)
        return convert::RunConvert(options.convert_request);

    // A recording to standard output owns it: the stream gets a descriptor
    // of its own, and whatever else would go to standard output (the
    // program's own lines, the exit echo) goes to standard error instead.
    if (options.record.path == "-") {
        if (isatty(STDOUT_FILENO)) {
            std::fputs(
                "vague: --record=- writes a video stream: send standard output to a file "
                "or a pipe\n",
                stderr);
            return exit_status::kUsage;
        }
        std::fflush(stdout);
        options.record.stream_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (options.record.stream_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            std::perror("vague: standard output");
            return exit_status::kIoError;
        }
    }

    if (options.saver.on)
        return RunSaver(options, RunOnce);
    return RunOnce(options);
}

}  // namespace

int main(int argc, char** argv) {
    // With almost no memory left when main starts, the C++ runtime may not
    // even have had room for its reserve of exceptions: a failed allocation
    // would then end the process in std::terminate. A probe larger than
    // that reserve says so plainly first.
    if (void* probe = std::malloc(256 * 1024)) {
        std::free(probe);
    } else {
        std::fputs("vague: out of memory\n", stderr);
        return exit_status::kOutOfMemory;
    }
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
