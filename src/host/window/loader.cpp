// The window host lives in a module of its own, vague-window.so, the only
// part of vague linked with SDL. It is loaded the first time a window is
// asked for, so that headless and terminal runs map none of SDL's
// libraries. It is looked for as every module is (host/module_loader.h).
// A build without SDL2 has no module and says so.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "host/module_loader.h"
#include "host/window/window.h"

namespace vague::host {

namespace {

constexpr const char* kModuleName = "vague-window.so";

using AvailableFn = bool (*)();
using MakeFn = Host* (*)(const WindowSettings*, std::string*);

struct Module {
    bool tried = false;
    AvailableFn available = nullptr;
    MakeFn make = nullptr;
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
    std::string path;
    void* handle = OpenModule(kModuleName, "the window module", path, module.error);
    if (!handle)
        return module;
    module.available =
        reinterpret_cast<AvailableFn>(dlsym(handle, "vague_window_display_available"));
    module.make = reinterpret_cast<MakeFn>(dlsym(handle, "vague_make_window_host"));
    if (!module.available || !module.make) {
        module.error = path + " is not a window module of this vague";
        module.available = nullptr;
        module.make = nullptr;
    }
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
    return module.available && module.available();
}

std::unique_ptr<Host> MakeWindowHost(const WindowSettings& settings, std::string& error) {
    Module& module = Load();
    if (!module.make) {
        error = module.error;
        return nullptr;
    }
    return std::unique_ptr<Host>(module.make(&settings, &error));
}

}  // namespace vague::host
