#pragma once
// The choice of host, and the mapping from the command line's options to
// each host's settings and to the recorder's. --display=window, terminal or
// headless makes that one (an error when it cannot be made; there is no
// fallback). Without it: the headless host when --dump is given, else a
// window when a graphical display is there, else the terminal when
// standard input and output are terminals, else headless, which then needs
// a key script or a dump folder to be of any use: without either it is
// refused (69) with a message that says what to give.

#include <memory>
#include <string>

#include "host/core/host.h"
#include "launch/cli.h"

namespace vague::launch {

Display ChooseDisplay(const Options& options);

// The host, wrapped by the recorder when --record is given; or nullptr
// with `error` and `exit_code` set (64: an option of another host without
// --display, when the choice is not that host; 69: the host cannot run,
// ffmpeg is missing, this build lacks the format; 73: the dump folder or
// the recording's file cannot be used).
std::unique_ptr<host::Host> MakeHost(const Options& options, std::string& error, int& exit_code);

}  // namespace vague::launch
