// The window host lives in a module of its own, vague-window.so, the only
// part of vague linked with SDL. It is loaded the first time a window is
// asked for, so that headless and terminal runs map none of SDL's
// libraries. It is looked for relative to the program, never at a fixed
// prefix: first where the install puts it (P/lib/vague for P/bin/vague, the
// way between the two folders fixed at build time), then beside the
// program (a build tree). So an installed tree works under any prefix and
// after a move. A build without SDL2 has no module and says so.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The folder of the running program (symbolic links resolved), or "".
std::string ProgramFolder() {
    std::vector<char> path(4096);
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return {};
    std::string exe(path.data(), std::size_t(n));
    std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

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
    std::string folder = ProgramFolder();
    if (folder.empty()) {
        module.error = std::string("the window module ") + kModuleName +
                       " cannot be found: the program's own path is unknown (/proc/self/exe)";
        return module;
    }
    std::vector<std::string> candidates = WindowModuleCandidates(folder, VAGUE_MODULE_FROM_BIN);
    std::string tried;
    for (const std::string& path : candidates) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            if (access(path.c_str(), F_OK) == 0) {
                const char* why = dlerror();
                module.error = "cannot load " + path + ": " + (why ? why : "unknown error");
                return module;
            }
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        module.available =
            reinterpret_cast<AvailableFn>(dlsym(handle, "vague_window_display_available"));
        module.make = reinterpret_cast<MakeFn>(dlsym(handle, "vague_make_window_host"));
        if (!module.available || !module.make) {
            module.error = path + " is not a window module of this vague";
            module.available = nullptr;
            module.make = nullptr;
        }
        return module;
    }
    module.error = std::string("the window module ") + kModuleName +
                   " is not installed (looked for " + tried + ")";
    return module;
#endif
}

bool DisplayNamed() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

std::vector<std::string> WindowModuleCandidates(const std::string& program_folder,
                                                const std::string& module_from_bin) {
    std::vector<std::string> paths;
    // The program's folder has its symbolic links resolved, so ".." can be
    // taken away by text alone, which also makes the paths shown shorter.
    std::filesystem::path installed(program_folder);
    installed /= module_from_bin;
    installed /= kModuleName;
    paths.push_back(installed.lexically_normal().string());
    std::string beside = (std::filesystem::path(program_folder) / kModuleName).string();
    if (beside != paths.front())
        paths.push_back(beside);
    return paths;
}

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
