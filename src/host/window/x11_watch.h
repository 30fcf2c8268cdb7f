#pragma once
// What SDL 2 does not report of an X11 display: the connection to the X
// server breaking (the server ended, or the window's client was killed from
// outside by xkill or xdotool windowkill), and the window destroyed by
// another client (xdotool windowclose). Xlib's own handlers end the process
// in both cases with exit status 1 and a line of their own; here the first
// calls the host's routine (which must end the process: Xlib would exit
// if it returned), the second is noted for the host to end the run itself.
//
// Only where SDL's video driver is x11; elsewhere (Wayland) nothing is
// done. The handlers are set on the copy of libX11 that SDL loaded, the
// process's only one; X errors about other resources go on to the handler
// they replaced, as before. Part of the window module, with SDL.

#include <cstdint>
#include <optional>

struct SDL_Window;
struct SDL_SysWMmsg;
// Xlib's own name for Display, declared here so that SDL's headers suffice.
struct _XDisplay;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace vague::host::x11 {

// Sets `on_lost` as the handler of a broken connection (again, when SDL
// set another since).
void CatchConnectionLoss(int (*on_lost)(_XDisplay*));
// From now on, errors about `window` (the X window of this SDL window) are
// taken as its destruction by another client.
void WatchWindow(SDL_Window* window);
// Whether an error said that the watched window no longer exists.
bool WindowDestroyed();

// Whether the X window `id` exists (asked on a connection of its own, with
// Xlib's errors caught: SDL would end the process on one), and is not an
// InputOnly window that nothing can be drawn into.
bool DrawableWindow(std::uint64_t id);
// The root window of the display SDL uses, or 0 (not X11).
std::uint64_t RootWindowId();
// Asks for the map and visibility changes of `window` (a window of another
// program, which SDL does not report fully), keeping what SDL asked for;
// returns whether it is shown now (mapped, not fully obscured), or nullopt
// when that cannot be known (not X11: taken as shown). SDL must deliver its
// SDL_SYSWMEVENTs for VisibleAfter to see them.
std::optional<bool> WatchVisibility(SDL_Window* window);
// Whether the watched window is shown after the X event of `msg`, or
// nullopt when the event says nothing about it.
std::optional<bool> VisibleAfter(const SDL_SysWMmsg* msg);

}  // namespace vague::host::x11
