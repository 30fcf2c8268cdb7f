#include "host/window/x11_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

namespace vague::host::x11 {

namespace {

using IoErrorHandler = int (*)(Display*);
using ErrorHandler = int (*)(Display*, XErrorEvent*);

Window g_window = 0;
bool g_destroyed = false;
ErrorHandler g_previous = nullptr;

// An error about the watched window: another client destroyed it, and the
// requests SDL still makes on it fail. Xlib lets an error handler return;
// nothing here calls Xlib.
extern "C" int OnError(Display* display, XErrorEvent* error) {
    if (g_window != 0 && error->resourceid == g_window) {
        g_destroyed = true;
        return 0;
    }
    return g_previous ? g_previous(display, error) : 0;
}

// libX11 as SDL loaded it, or nullptr when SDL does not use X11.
void* LoadedX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return nullptr;
    return dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

void CatchConnectionLoss(int (*on_lost)(_XDisplay*)) {
    void* x11 = LoadedX11();
    if (!x11)
        return;
    using Set = IoErrorHandler (*)(IoErrorHandler);
    if (auto set = reinterpret_cast<Set>(dlsym(x11, "XSetIOErrorHandler")))
        set(on_lost);
    dlclose(x11);
}

void WatchWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    void* x11 = LoadedX11();
    if (!x11)
        return;
    using Set = ErrorHandler (*)(ErrorHandler);
    if (auto set = reinterpret_cast<Set>(dlsym(x11, "XSetErrorHandler"))) {
        ErrorHandler previous = set(OnError);
        if (previous != OnError)
            g_previous = previous;
        g_window = info.info.x11.window;
    }
    dlclose(x11);
}

bool WindowDestroyed() {
    return g_destroyed;
}

}  // namespace vague::host::x11
