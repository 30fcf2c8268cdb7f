// The window host lives in a module of its own, vague-window.so, the only
// part of vague linked with SDL. It is loaded the first time a window is
// asked for, so that headless and terminal runs map none of SDL's
// libraries. It is looked for and checked as every module is (common/module_loader.h).
// A build without SDL2 has no module and says so.
#include <cstdlib>
#include <string>

#include "common/module_loader.h"
#include "host/window/window.h"
#include "host/window/window_module.h"

namespace vague::host {

namespace {

struct Module {
    bool tried = false;
    const WindowModuleEntry* entry = nullptr;
    std::string error;
};

Module& Load() {
    static Module module;
    if (module.tried)
        return module;
    module.tried = true;
#if !VAGUE_HAVE_WINDOW
    module.error =
        "this build of vague has no window host (SDL2's development files were missing "
        "when it was built)";
    return module;
#else
    const common::ModuleWanted wanted{"vague-window.so", "the window module", kWindowModuleName,
                                      kWindowModuleVersion};
    std::string path;
    const auto* entry =
        static_cast<const WindowModuleEntry*>(common::OpenModule(wanted, path, module.error));
    if (entry && (!entry->display_available || !entry->make))
        module.error = path + " is not a window module of this vague";
    else
        module.entry = entry;
    return module;
#endif
}

bool DisplayNamed() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

bool WindowDisplayAvailable() {
    // Without a display named in the environment no window can open: do not
    // load SDL just to learn that.
    if (!DisplayNamed())
        return false;
    Module& module = Load();
    return module.entry && module.entry->display_available();
}

std::unique_ptr<Host> MakeWindowHost(const WindowSettings& settings, std::string& error) {
    Module& module = Load();
    if (!module.entry) {
        error = module.error;
        return nullptr;
    }
    return std::unique_ptr<Host>(module.entry->make(&settings, &error));
}

}  // namespace vague::host
