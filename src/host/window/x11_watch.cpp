/*
 * Looks up Xlib entry points at run time in the libX11 that SDL already loaded, and uses them to
 * notice a lost connection, a destroyed window and changes of visibility. Error handlers and event
 * handling leave their findings in file-wide flags, which WindowDestroyed and VisibleAfter turn
 * into answers. WatchVisibility has to succeed before VisibleAfter reports anything, since it
 * records the window whose events count and the starting state. Under a video driver other than
 * x11 the functions do nothing or return false, 0 or nullopt.
 */
#include "host/window/x11_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

namespace vague::host::x11 {

namespace {

using IoErrorHandler = int (*)(Display*);
using ErrorHandler = int (*)(Display*, XErrorEvent*);

// 0 means that no window is watched yet; OnError tests for it so that an error whose resource id
// is 0 is not taken for a match.
Window g_window = 0;
bool g_destroyed = false;
// The handler that OnError replaced, which gets the errors about other resources; it stays null
// until WatchWindow installs OnError.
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
    // RTLD_NOLOAD yields a handle only if the library is already mapped, so a second copy is never
    // brought in. The handle still counts as a reference, which is why each caller ends with
    // dlclose; SDL's own reference keeps the library, and the handlers set in it, in place.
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
    // SDL compares this version with its own before it fills the struct, so it must be set before
    // the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    void* x11 = LoadedX11();
    if (!x11)
        return;
    using Set = ErrorHandler (*)(ErrorHandler);
    if (auto set = reinterpret_cast<Set>(dlsym(x11, "XSetErrorHandler"))) {
        ErrorHandler previous = set(OnError);
        // On a second call Xlib hands back OnError itself. Storing that would make OnError call
        // itself without end on the first unrelated error.
        if (previous != OnError)
            g_previous = previous;
        g_window = info.info.x11.window;
    }
    dlclose(x11);
}

bool WindowDestroyed() {
    return g_destroyed;
}

namespace {
Window g_shown_window = 0;
bool g_mapped = true;
bool g_obscured = false;
}  // namespace

namespace {
bool g_probe_failed = false;
// Stands in for Xlib's default handler during the probe, as that one would end the process when
// the id names no window.
extern "C" int OnProbeError(Display*, XErrorEvent*) {
    g_probe_failed = true;
    return 0;
}
}  // namespace

bool DrawableWindow(std::uint64_t id) {
    void* x11 = LoadedX11();
    if (!x11)
        return false;
    using Open = Display* (*)(const char*);
    using Close = int (*)(Display*);
    using Set = ErrorHandler (*)(ErrorHandler);
    using GetAttributes = Status (*)(Display*, Window, XWindowAttributes*);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    auto set = reinterpret_cast<Set>(dlsym(x11, "XSetErrorHandler"));
    auto get = reinterpret_cast<GetAttributes>(dlsym(x11, "XGetWindowAttributes"));
    bool drawable = false;
    if (open && close && set && get) {
        if (Display* display = open(nullptr)) {
            g_probe_failed = false;
            ErrorHandler previous = set(OnProbeError);
            XWindowAttributes attributes{};
            // The request waits for the server's reply, so an error about a bad id reaches
            // OnProbeError before the call returns and the earlier handler can be put back right
            // after it.
            Status status = get(display, Window(id), &attributes);
            drawable = status != 0 && !g_probe_failed && attributes.c_class == InputOutput;
            set(previous);
            close(display);
        }
    }
    dlclose(x11);
    return drawable;
}

std::uint64_t RootWindowId() {
    void* x11 = LoadedX11();
    if (!x11)
        return 0;
    using Open = Display* (*)(const char*);
    using Root = Window (*)(Display*);
    using Close = int (*)(Display*);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto root = reinterpret_cast<Root>(dlsym(x11, "XDefaultRootWindow"));
    auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    // Stays 0 when a symbol is missing or the display does not open.
    std::uint64_t id = 0;
    if (open && root && close) {
        if (Display* display = open(nullptr)) {
            id = root(display);
            close(display);
        }
    }
    dlclose(x11);
    return id;
}

namespace {

// Whether a mapped window above the top-level window that holds `window`
// covers all of `window` (in the root's coordinates).
bool CoveredNow(void* x11, Display* display, Window window) {
    using Query = Status (*)(Display*, Window, Window*, Window*, Window**, unsigned*);
    using GetAttributes = Status (*)(Display*, Window, XWindowAttributes*);
    using Translate = Bool (*)(Display*, Window, Window, int, int, int*, int*, Window*);
    using Free = int (*)(void*);
    auto query = reinterpret_cast<Query>(dlsym(x11, "XQueryTree"));
    auto get = reinterpret_cast<GetAttributes>(dlsym(x11, "XGetWindowAttributes"));
    auto translate = reinterpret_cast<Translate>(dlsym(x11, "XTranslateCoordinates"));
    auto x_free = reinterpret_cast<Free>(dlsym(x11, "XFree"));
    if (!query || !get || !translate || !x_free)
        return false;
    XWindowAttributes own{};
    if (!get(display, window, &own))
        return false;
    Window root = own.root, child = 0;
    int x = 0, y = 0;
    if (!translate(display, window, root, 0, 0, &x, &y, &child))
        return false;
    // The top-level ancestor: the window whose parent is the root.
    Window top = window;
    // Climbs one parent per round. For a window inside a window manager's frame, the first round
    // moves top to the frame and the second finds the root as parent and stops. Parent 0 means
    // that the window is the root itself; it then matches none of the root's children, so the
    // result is false.
    for (;;) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!query(display, top, &r, &parent, &children, &n))
            return false;
        // Xlib allocates the list and leaves it to the caller to free; only the parent is needed
        // here.
        if (children)
            x_free(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    Window r = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!query(display, root, &r, &parent, &children, &n))
        return false;
    bool covered = false;
    bool above = false;  // children come bottom first
    for (unsigned i = 0; i < n && !covered; ++i) {
        if (children[i] == top) {
            above = true;
            continue;
        }
        XWindowAttributes a{};
        // The order of the tests matters: attributes are requested only for windows above top, and
        // one that vanished since the query is skipped.
        if (!above || !get(display, children[i], &a) || a.map_state != IsViewable ||
            a.c_class != InputOutput)
            continue;
        // A position is the outer corner, border included, so the border counts twice in the
        // extent. For a 640x400 window at (100, 50), a window at (90, 40) without border needs a
        // width of at least 650 (90 + 650 = 740) and a height of at least 410 (40 + 410 = 450).
        // One window must cover it all; two that each hide half do not count.
        covered = a.x <= x && a.y <= y && a.x + a.width + 2 * a.border_width >= x + own.width &&
                  a.y + a.height + 2 * a.border_width >= y + own.height;
    }
    if (children)
        x_free(children);
    return covered;
}

}  // namespace

std::optional<bool> WatchVisibility(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    void* x11 = LoadedX11();
    if (!x11)
        return std::nullopt;
    using GetAttributes = Status (*)(Display*, Window, XWindowAttributes*);
    using SelectInput = int (*)(Display*, Window, long);
    auto get = reinterpret_cast<GetAttributes>(dlsym(x11, "XGetWindowAttributes"));
    auto select = reinterpret_cast<SelectInput>(dlsym(x11, "XSelectInput"));
    // Remains nullopt, not false, when a symbol is missing or the attributes cannot be read, so
    // that unknown is kept apart from hidden.
    std::optional<bool> shown;
    XWindowAttributes attributes{};
    if (get && select && get(info.info.x11.display, info.info.x11.window, &attributes)) {
        // One client's event mask on a window is one value: SDL's own is
        // kept, the two asked for here added.
        select(info.info.x11.display, info.info.x11.window,
               attributes.your_event_mask | VisibilityChangeMask | StructureNotifyMask);
        g_shown_window = info.info.x11.window;
        g_mapped = attributes.map_state == IsViewable;
        // The server tells only changes of visibility: a window covered
        // already is found in the stacking order.
        g_obscured = g_mapped && CoveredNow(x11, info.info.x11.display, info.info.x11.window);
        shown = g_mapped && !g_obscured;
    }
    dlclose(x11);
    return shown;
}

std::optional<bool> VisibleAfter(const SDL_SysWMmsg* msg) {
    // The message's X event may be read only after the subsystem is known to be X11, because msg
    // is a union.
    if (!msg || msg->subsystem != SDL_SYSWM_X11 || g_shown_window == 0)
        return std::nullopt;
    const XEvent& event = msg->msg.x11.event;
    switch (event.type) {
        case VisibilityNotify:
            if (event.xvisibility.window != g_shown_window)
                return std::nullopt;
            // A partly obscured window still counts as shown.
            g_obscured = event.xvisibility.state == VisibilityFullyObscured;
            break;
        case MapNotify:
            if (event.xmap.window != g_shown_window)
                return std::nullopt;
            g_mapped = true;
            break;
        case UnmapNotify:
            if (event.xunmap.window != g_shown_window)
                return std::nullopt;
            g_mapped = false;
            break;
        default:
            return std::nullopt;
    }
    // The two flags change independently: unmapping an unobscured window gives false, and mapping
    // it again gives true without a new visibility event.
    return g_mapped && !g_obscured;
}

}  // namespace vague::host::x11
