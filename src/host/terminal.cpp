/*
 * Asks the system about the standard descriptors, and reports host creation failure as text.
 */
#include "host/terminal.h"

#include <unistd.h>

namespace vague::host {

bool TerminalAvailable() {
    // A pipe or file on either side gives false; standard error is not consulted.
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

std::unique_ptr<Host> MakeTerminalHost(const Options&, std::string& error) {
    error = "the terminal host is not built yet";
    return nullptr;
}

}  // namespace vague::host
