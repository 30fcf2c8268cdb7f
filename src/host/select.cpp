/*
 * Turns the command line options into a ready host. ChooseDisplay settles which display to use,
 * then MakeHost refuses option combinations that do not fit it, copies the relevant options into
 * that host's settings and calls its maker. The result passes through the recording wrapper before
 * the caller gets it. Failures come back as a null host with an error text and an exit code.
 */
#include "host/select.h"

#include <cstdlib>
#include <string>

#include "host/exit_status.h"
#include "host/headless/headless.h"
#include "host/terminal/terminal.h"
#include "host/window/window.h"
#include "record/recorder.h"

namespace vague::host {

namespace {

// kAuto becomes nullopt, so the settings name no depth; GraphicsOf differs in that its target type
// has a kAuto of its own.
std::optional<term::ColorDepth> ColorsOf(TerminalColors colors) {
    switch (colors) {
        case TerminalColors::kTrueColor:
            return term::ColorDepth::kTrueColor;
        case TerminalColors::k256:
            return term::ColorDepth::k256;
        case TerminalColors::k16:
            return term::ColorDepth::k16;
        case TerminalColors::kAuto:
            break;
    }
    return std::nullopt;
}

term::GraphicsMode GraphicsOf(TerminalGraphics graphics) {
    switch (graphics) {
        case TerminalGraphics::kKitty:
            return term::GraphicsMode::kKitty;
        case TerminalGraphics::kSixel:
            return term::GraphicsMode::kSixel;
        case TerminalGraphics::kBlocks:
            return term::GraphicsMode::kBlocks;
        case TerminalGraphics::kAuto:
            break;
    }
    return term::GraphicsMode::kAuto;
}

}  // namespace

// The order of the tests is the order of preference, and the result is never kAuto.
Display ChooseDisplay(const Options& options) {
    if (options.display != Display::kAuto)
        return options.display;
    if (!options.dump_dir.empty())
        return Display::kHeadless;
    if (WindowDisplayAvailable())
        return Display::kWindow;
    if (TerminalAvailable())
        return Display::kTerminal;
    return Display::kHeadless;
}

std::unique_ptr<Host> MakeHost(const Options& options, std::string& error, int& exit_code) {
    std::unique_ptr<Host> host;
    // Preset for the window and terminal makers, which report only a text. It is not cleared on
    // success, so it has meaning only when the result is nullptr.
    exit_code = exit_status::kUnavailable;
    Display display = ChooseDisplay(options);
    // Only an automatic choice is refused here: --display=headless without keys or a dump folder
    // goes on.
    if (display == Display::kHeadless && options.display == Display::kAuto && !options.has_keys &&
        options.dump_dir.empty()) {
        error =
            "no display and no terminal: give --keys=SCRIPT (and --dump=DIR) to run headless, "
            "see --help";
        return nullptr;
    }
    // Without --display the command line cannot tell whether the terminal
    // will run: its options are checked against the host chosen here, as
    // they are against a named one, so that none is silently ignored.
    if (display != Display::kTerminal &&
        (options.colors != TerminalColors::kAuto || options.has_fps || options.has_graphics)) {
        // Names just the first option that does not fit: with both --colors=256 and --fps given,
        // the message speaks of --colors.
        const char* option = options.colors != TerminalColors::kAuto ? "--colors"
                             : options.has_fps                       ? "--fps"
                                                                     : "--graphics";
        const char* chosen = display == Display::kWindow ? "a window" : "the headless host";
        error = std::string(option) + " is for the terminal, and this run uses " + chosen +
                ": add --display=terminal";
        exit_code = exit_status::kUsage;
        return nullptr;
    }
    switch (display) {
        case Display::kWindow: {
            WindowSettings settings;
            if (!options.program_args.empty())
                settings.image_name = options.program_args[0];
            settings.script = options.keys;
            settings.saver = options.saver.on;
            settings.foreign_window = options.saver.window_id;
            // Without a pictures folder the settings keep their own default time.
            if (!options.saver.pictures_dir.empty())
                settings.picture_seconds = options.saver.picture_seconds;
            // -root: the window that xscreensaver made for its hack, else
            // the root window itself.
            if (options.saver.root && settings.foreign_window == 0) {
                // An unset or empty variable leaves foreign_window at 0.
                if (const char* env = std::getenv("XSCREENSAVER_WINDOW"); env && *env) {
                    char* end = nullptr;
                    // Base 0 takes the number in decimal or with a 0x prefix: 27262983 and
                    // 0x1a00007 are the same window.
                    unsigned long long id = std::strtoull(env, &end, 0);
                    // Text without digits or with trailing characters leaves end short of the
                    // terminator. A number too large for strtoull comes back as its maximum, so
                    // the 32-bit limit catches that too.
                    if (*end != '\0' || id == 0 || id > 0xffffffffu) {
                        error = std::string("XSCREENSAVER_WINDOW is no X window: '") + env + "'";
                        exit_code = exit_status::kUsage;
                        return nullptr;
                    }
                    settings.foreign_window = id;
                }
            }
            host = MakeWindowHost(settings, error);
            if (!host)
                error = "cannot open a window: " + error;
            break;
        }
        case Display::kTerminal: {
            TerminalSettings settings;
            settings.colors = ColorsOf(options.colors);
            settings.fps = options.fps;
            settings.graphics = GraphicsOf(options.graphics);
            settings.script = options.keys;
            host = MakeTerminalHost(settings, error);
            if (!host)
                error = "cannot use the terminal: " + error;
            break;
        }
        case Display::kHeadless:
        // ChooseDisplay has already resolved kAuto; the label completes the switch. This maker
        // gets exit_code as well, so it can tell its failures apart.
        case Display::kAuto: {
            HeadlessSettings settings;
            settings.script = options.keys;
            settings.dump_dir = options.dump_dir;
            host = MakeHeadlessHost(std::move(settings), error, exit_code);
            break;
        }
    }
    // host can be null here, because a failed maker leaves the switch by break; error and
    // exit_code then already describe the failure.
    return record::WrapForRecording(std::move(host), options, display, error, exit_code);
}

}  // namespace vague::host
