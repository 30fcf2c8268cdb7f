#include "host/window.h"

namespace vague::host {

bool WindowDisplayAvailable() {
    return false;
}

std::unique_ptr<Host> MakeWindowHost(const Options&, std::string& error) {
    error = "the window host is not built yet";
    return nullptr;
}

}  // namespace vague::host
