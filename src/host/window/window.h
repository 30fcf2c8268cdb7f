#pragma once
// The window host: the virtual PC in an SDL2 window.
//
// The window opens when the program first waits for a key or shows mode 13h,
// so a run that ends at once shows none. Both modes are shown at 4:3,
// letter-boxed, scaled sharply: nearest-neighbour to the largest whole
// multiple that fits, then linearly to the 4:3 rectangle. With --pace=exact,
// and where the display's rate is unknown, the virtual refresh runs at
// 70.086 Hz on the real clock, never on the display's vsync; the newest
// complete frame is shown once per refresh and no frame is queued. With
// --pace=display (the default) the window presents with vsync and the
// machine moves on one refresh every N display frames (window_pacing.h);
// the title says which pacing is in force. Alt+Enter and F11 switch to and from fullscreen, F12
// saves a screenshot (PNG) in the user's pictures folder, else the current folder
// (pictures_folder.h), and names it on standard error; none of them reach
// the program.
// Closing the window ends the run with exit code 0; Ctrl+C (SIGINT, and
// SIGTERM, SIGHUP, SIGQUIT) closes the window, prints the exit echo and
// ends the process by the signal. When the display goes away under the run
// (the X server ends, the window's client is killed from outside, as xkill
// does, or another client destroys the window), the run ends with a
// message on standard error, the exit echo, and exit code 129 (128 +
// SIGHUP, as when a terminal hangs up). A key script (--keys) is typed as
// if by the user, its waits counted in refreshes; used up, it leaves the
// keyboard to the user. Text is drawn with the console font default8x16 of
// the system; without it the host is not made. With VAGUE_WINDOW_STATS=1 in
// the environment the host prints its figures at the end (frames shown per
// second in mode 13h, the time from a key press to its first frame), which
// the benchmark bench/window_xvfb.sh reads.
//
// What changed and what to draw is decided without SDL (frame_plan.h). The
// host is built as a module of its own (vague-window.so: window.cpp,
// sdl_presenter.cpp and x11_watch.cpp, the only part linked with SDL);
// these two functions load it on first use (loader.cpp), so headless and
// terminal runs never map SDL.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/core/key_script.h"
#include "host/core/pacing.h"

namespace vague::host {

struct WindowSettings {
    std::string image_name;              // the program's first parameter, for the title
    KeyScript script;                    // typed before the user's keys
    PaceMode pace = PaceMode::kDisplay;  // see window_pacing.h
    // The screensaver: draw into the X window `foreign_window` of another
    // program (0: the root window), mode 13h only, without keys; draw
    // nothing and sleep while that window is unmapped or fully obscured.
    bool saver = false;
    std::uint64_t foreign_window = 0;
    int picture_seconds = 0;  // > 0: the run ends (status 0) after that many seconds
};

// True when SDL can open a real window here (its video driver is x11 or
// wayland, not the offscreen one it falls back to without a display).
bool WindowDisplayAvailable();

// The window host, or nullptr with `error` set when it cannot be made
// (among the reasons: a build without the window host, a module not found,
// with the places looked in).
std::unique_ptr<Host> MakeWindowHost(const WindowSettings& settings, std::string& error);

}  // namespace vague::host
