#include "host/select.h"

#include "host/headless/headless.h"
#include "host/terminal/terminal.h"
#include "host/window/window.h"

namespace vague::host {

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

std::unique_ptr<Host> MakeHost(const Options& options, std::string& error) {
    std::unique_ptr<Host> host;
    switch (ChooseDisplay(options)) {
        case Display::kWindow:
            host = MakeWindowHost(options, error);
            if (!host)
                error = "cannot open a window: " + error;
            break;
        case Display::kTerminal:
            host = MakeTerminalHost(options, error);
            if (!host)
                error = "cannot use the terminal: " + error;
            break;
        case Display::kHeadless:
        case Display::kAuto:
            host = MakeHeadlessHost(options, error);
            break;
    }
    return host;
}

}  // namespace vague::host
