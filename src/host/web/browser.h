#pragma once
// The browser host: the virtual PC on a web page, built with emscripten.
//
// The page (web/page.js) starts a run by calling vague_web_run with the
// name of a picture it wrote into the program's file system; the call
// returns a promise of the exit code. The program runs on the page's main
// thread: its blocking waits (the retrace, a key) suspend it with Asyncify
// and give the thread back to the browser until a timer or an input event
// wakes it. With exact pacing the machine keeps its own 70.086 Hz clock on
// the page's time; with display pacing it moves on one refresh every N of
// the page's animation frames (host/core/pacing.h), so that every refresh
// is painted for the same time. While the tab is hidden, or the page holds
// the run (reduced motion before play), that time stands still, so the run
// pauses and resumes without a burst of frames, and so does it after any
// other stall of the page longer than a few frames.
//
// Frames: at each refresh whose picture differs from the one shown, the
// host rasters it (text mode 720x400 with the console font, mode 13h
// 320x200) and hands its pixels to the page, which paints the newest one at
// its next animation frame. Keys: the page queues its keyboard events
// (physical key, layout character, modifiers, typed text) and its on-screen
// buttons; the host takes them whenever the program calls the keyboard
// service or waits, and translates them as the window host does
// (keymap.h). The page can end a run (HostStop, exit code 0), as closing
// the window does.
//
// Why the main thread and not a Web Worker: without special headers a page
// has no SharedArrayBuffer, so a worker could not block on the page's input
// either; it would need Asyncify just the same, and pass every frame and key
// by message. The program's own work is small (well under a millisecond a
// frame), so it leaves the page's thread free for the browser.
//
// Everything that does not need a browser is in web_keys.h; the page's
// entry points below are the launcher's (launch/web_main.cpp).

#include <memory>
#include <string>

#include "host/core/host.h"
#include "host/core/key_script.h"

namespace vague::host {

// The browser host on the host core's loop, typing `script` before the
// user's keys; or nullptr with `error` set (no console font).
std::unique_ptr<Host> MakeBrowserHost(KeyScript script, std::string& error);

}  // namespace vague::host

extern "C" {
// Runs the program with `image_utf8` as its first parameter (none when
// empty: the program asks for a name), typing the key script `keys_utf8`
// (the --keys syntax; null or empty: none) before the user's keys. Returns
// its exit code.
int vague_web_run(const char* image_utf8, const char* keys_utf8);
// The name under which the page writes a chosen file (web::UploadName),
// into `out` of `size` bytes; its length.
int vague_web_upload_name(const char* utf8_name, char* out, int size);
// The HID usage of a KeyboardEvent code (web::UsageOfKeyCode). It and the
// one above never wait, so the page may call them while a run is suspended.
int vague_web_usage(const char* code);
// How the next run goes: `pace` 0 display (the machine moves on one refresh
// every N of the page's animation frames), 1 exact (70.086 Hz on the page's
// clock, the newest frame painted); `amplitude`, `frequency` (-1: none) the
// wave's settings, reached by arrows typed for the user once the wave
// starts. Never waits.
void vague_web_next_run(int pace, int amplitude, int frequency);
// An animation frame of the page at `now_ms` (its timestamp): display
// pacing counts them. Never waits.
void vague_web_frame(double now_ms);
}
