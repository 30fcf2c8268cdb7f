#pragma once
// The terminal's modes while the terminal host runs, and the one routine that
// puts them back.
//
// Enter saves the terminal's settings, turns off line editing, echo and flow
// control (signals stay on, so Ctrl+C, Ctrl+\ and Ctrl+Z work as a shell user
// expects), switches to the alternate screen with line wrap and the cursor
// off, and opens a non-blocking descriptor of its own on the terminal for the
// frames (its own open file, so the shell's descriptors keep their flags).
//
// Leave puts everything back: it cancels an escape sequence that a frame
// left half written, resets colours, cursor shape and visibility, line wrap
// and synchronized output, leaves the alternate screen and restores the
// settings, dropping keys typed but not read. It uses only async-signal-safe
// calls on state prepared beforehand, so the same routine serves the normal
// end, a halt, a run-time error, an exception (from a destructor, at exit, or
// from the abort signal), a fault signal (after which the fault ends the
// process as it would have), every other signal whose default action ends
// the process (SIGALRM, SIGUSR1, SIGXCPU, SIGPIPE, the real-time signals...,
// which then end it, by that signal, where no one else handles them) and the
// emergency of a second end signal (the end signals INT, TERM, HUP and QUIT
// are the host's, through signals.h). The settings come back first; the
// screen's modes are written within half a second, so that a terminal that
// reads nothing cannot hold the end. Ctrl+Z leaves, stops, and on continuing
// enters again and asks for a full redraw. Leaving twice is harmless.

#include <csignal>
#include <string>
#include <string_view>

namespace vague::host::term {

struct SessionOptions {
    bool linux_console = false;  // no alternate screen there: clear on leaving
};

// Enters the program's modes on standard input and output. Returns false with
// `error` set when the terminal's settings cannot be read or changed.
bool Enter(const SessionOptions& options, std::string& error);
void Leave();
// True when the last leave could not write everything within its bound
// (the terminal reads nothing): what else would go to it waits in vain.
bool LeaveStalled();

// The answers to the host's questions are read before the terminal is taken
// over, raw and unechoed: BeginQuestions sets that (false when it cannot),
// with the restore path of Enter (an end or fatal signal, a fault, the
// exit), and EndQuestions puts the settings back.
bool BeginQuestions();
void EndQuestions();

// Writes `bytes` to `fd`, made non-blocking meanwhile, for at most
// `within_ms`; false when not all of it was taken.
bool WriteWithin(int fd, std::string_view bytes, int within_ms);
// The part of Leave that puts the terminal's modes and screen back, and only
// that: async-signal-safe, for a signal handler (it keeps the descriptor).
void EmergencyLeave();
bool Active();

// The descriptor frames are written to (non-blocking), -1 when not entered.
int OutputFd();
// Set while a frame is only partly written, so that Leave first cancels
// whatever escape sequence it was in.
void SetFramePending(bool pending);

// Set by SIGWINCH and by a resume after Ctrl+Z; reading clears it.
bool TakeRedrawRequest();
// The signals that only set flags (SIGWINCH, SIGTSTP) are blocked outside
// the host's waits; the wait unblocks them atomically with this mask.
const sigset_t& WaitMask();

// The terminal's size, 80x24 when it cannot be told.
void TerminalSize(int& columns, int& rows);
// The size of the terminal's text area in pixels, 0x0 when it is not told.
void TerminalPixelSize(int& width, int& height);

// Bytes that remove the pictures drawn (CSI 2J, kitty's delete), written
// by Leave first; at most 128 bytes, empty to write none.
void SetGraphicsCleanup(const std::string& bytes);

}  // namespace vague::host::term
