/*
 * Turns the parsed command line into a host that is ready to run. MakeHost settles the display
 * with ChooseDisplay, refuses options that belong to another host, fills the chosen host's
 * settings and hands the result to WrapForRecording, which passes it through unchanged unless a
 * recording path was given. A failure comes back as a null pointer, with the text and status in
 * the two reference arguments. The status is preset before anything is tried, so it means
 * something only when the pointer is null.
 */
#include "launch/select.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/wave_settings.h"
#include "common/exit_status.h"
#include "host/headless/headless.h"
#include "host/terminal/terminal.h"
#include "host/window/window.h"
#include "record/recorder.h"

namespace vague::launch {

namespace {

// --record=FILE around the host; `inner` as it is without it.
std::unique_ptr<host::Host> WrapForRecording(std::unique_ptr<host::Host> inner,
                                             const Options& options, Display display,
                                             std::string& error, int& exit_code) {
    const RecordOptions& r = options.record;
    // A null host passes through too, so the error and status set by the factory that failed reach
    // the caller unchanged.
    if (r.path.empty() || !inner)
        return inner;
    record::RecorderSettings settings;
    settings.encoder.path = r.path;
    settings.encoder.format = r.format;
    settings.encoder.width = r.width;
    settings.encoder.height = r.height;
    settings.encoder.stream_fd = r.stream_fd;
    // Of this flag and real_time exactly one is true: a headless run waits for the encoder, a
    // window or terminal run is encoded in real time.
    settings.wait_for_encoder = display == Display::kHeadless;
    settings.encoder.real_time = display != Display::kHeadless;
    settings.progress = display == Display::kHeadless && !r.quiet && isatty(STDERR_FILENO);
    settings.loop = r.loop;
    settings.loop_keys = r.loop_keys;
    settings.loop_refreshes = wave::LoopPeriod(r.wave ? r.wave->frequency : wave::kFrequency.start);
    settings.max_bytes = r.max_bytes.value_or(0);
    if (r.loop && r.duration_refreshes) {
        // Whole periods, the fewest that last at least that long.
        std::uint64_t period = settings.loop_refreshes;
        // With a period of 100, a request for 250 gives (250 + 99) / 100 = 3 periods, so 300; a
        // request for 200 stays 200. The period must not be zero.
        settings.loop_refreshes = (*r.duration_refreshes + period - 1) / period * period;
    } else {
        // Also reached by a loop without a duration, which then keeps the single period set above.
        settings.duration_refreshes = r.duration_refreshes.value_or(0);
    }
    const record::FormatInfo& format = record::InfoOf(r.format);
    // An empty tool name means that the format needs no external program, so there is nothing to
    // look up.
    if (!format.tool.empty() && record::FindInPath(format.tool).empty()) {
        error = "cannot record " + r.path + ": " + std::string(format.tool) +
                " is not installed (it encodes " + std::string(format.what) + ")";
        exit_code = exit_status::kUnavailable;
        return nullptr;
    }
    // A reader that goes away (a closed pipe, an encoder that fails) is a
    // failed write with its reason, not a silent end of the process.
    if (r.path == "-" || !format.tool.empty())
        ::signal(SIGPIPE, SIG_IGN);
    try {
        return record::MakeRecordingHost(std::move(inner), settings);
    } catch (const record::RecordError& e) {
        error = e.message;
        exit_code = e.exit_code;
        return nullptr;
    }
}

}  // namespace

// Never returns kAuto: MakeHost compares the result with the owners of the options.
Display ChooseDisplay(const Options& options) {
    if (options.display != Display::kAuto)
        return options.display;
    if (options.dump_dir)
        return Display::kHeadless;
    if (host::WindowDisplayAvailable())
        return Display::kWindow;
    if (host::TerminalAvailable())
        return Display::kTerminal;
    return Display::kHeadless;
}

std::unique_ptr<host::Host> MakeHost(const Options& options, std::string& error, int& exit_code) {
    std::unique_ptr<host::Host> made;
    // The window and terminal factories report only a text, so this status stands for their
    // failures; other failures overwrite it.
    exit_code = exit_status::kUnavailable;
    Display display = ChooseDisplay(options);
    // Only a headless run reached by elimination is refused; --display=headless passes without a
    // script or a dump folder.
    if (display == Display::kHeadless && options.display == Display::kAuto && !options.keys &&
        !options.dump_dir) {
        error =
            "no display and no terminal: give --keys=SCRIPT (and --dump=DIR) to run headless, "
            "see --help";
        return nullptr;
    }
    // Without --display the command line cannot tell which host will run:
    // the options of the others are checked against the host chosen here,
    // as they are against a named one, so that none is silently ignored.
    for (std::string_view name : options.given) {
        for (const OptionInfo& info : ListOptions()) {
            std::optional<Display> owner = HostOf(info.owner);
            // Options that belong to no host have no owner and fit every display. The first
            // mismatch ends the search.
            if (info.name != name || !owner || *owner == display)
                continue;
            std::string_view wanted = *owner == Display::kWindow     ? "window"
                                      : *owner == Display::kTerminal ? "terminal"
                                                                     : "headless";
            error = std::string(name) + " is for " + std::string(HostName(*owner)) +
                    ", and this run uses " + std::string(HostName(display)) +
                    ": add --display=" + std::string(wanted);
            exit_code = exit_status::kUsage;
            return nullptr;
        }
    }
    host::KeyScript script = options.keys.value_or(host::KeyScript{});
    switch (display) {
        case Display::kWindow: {
            host::WindowSettings settings;
            if (!options.program_args.empty())
                settings.image_name = options.program_args[0];
            settings.script = std::move(script);
            settings.pace = options.pace;
            settings.saver = options.saver.on;
            settings.foreign_window = options.saver.window_id;
            // RunSaver moves to the next picture when a run ends with status 0, so a folder needs
            // this limit on each run.
            if (!options.saver.pictures_dir.empty())
                settings.picture_seconds = options.saver.picture_seconds;
            // -root: the window that xscreensaver made for its hack, else
            // the root window itself.
            if (options.saver.root && settings.foreign_window == 0) {
                if (const char* env = std::getenv("XSCREENSAVER_WINDOW"); env && *env) {
                    char* end = nullptr;
                    // Base 0 takes decimal and 0x forms: "0x10" gives 16, while "12abc" stops at
                    // the 'a' and is refused. A number too large for the type comes back as its
                    // maximum, which the range test catches.
                    unsigned long long id = std::strtoull(env, &end, 0);
                    if (*end != '\0' || id == 0 || id > 0xffffffffu) {
                        error = std::string("XSCREENSAVER_WINDOW is no X window: '") + env + "'";
                        exit_code = exit_status::kUsage;
                        return nullptr;
                    }
                    settings.foreign_window = id;
                }
            }
            made = host::MakeWindowHost(settings, error);
            if (!made)
                error = "cannot open a window: " + error;
            break;
        }
        case Display::kTerminal: {
            host::TerminalSettings settings = options.terminal;
            settings.script = std::move(script);
            made = host::MakeTerminalHost(settings, error);
            if (!made)
                error = "cannot use the terminal: " + error;
            break;
        }
        // kAuto is here only to complete the switch.
        case Display::kHeadless:
        case Display::kAuto: {
            host::HeadlessSettings settings;
            settings.script = std::move(script);
            settings.dump_dir = options.dump_dir.value_or("");
            // Takes the status as well, since this host can fail for more than one reason.
            made = host::MakeHeadlessHost(std::move(settings), error, exit_code);
            break;
        }
    }
    return WrapForRecording(std::move(made), options, display, error, exit_code);
}

}  // namespace vague::launch
