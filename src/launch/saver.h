#pragma once
// The screensaver's runs (-root, -window-id ID, --window-id=ID): the window
// host draws the wave in a window of another program. Its picture is the
// IMAGE given; else, with --pictures=DIR, each picture of DIR in turn (in
// the order of their names, any format that the disk converts as the
// program opens it), a new one every --picture-seconds, round and round
// until the framework ends the saver; else the sample picture installed
// with the program.

#include <functional>
#include <string>
#include <vector>

#include "launch/cli.h"

namespace vague::launch {

// The files of `dir` that may be pictures (regular files, not hidden),
// sorted by name; empty with `error` set when the folder cannot be read or
// holds none.
std::vector<std::string> SaverPictures(const std::string& dir, std::string& error);

// The saver's runs, each by `run_once` with the options of one picture;
// returns the exit status of the process. A run of the folder that its
// picture ends (the program's report or run-time error, or 65: the host
// could not show it) is named on standard error and passes to the next
// picture; a folder where none can be shown ends with 65.
int RunSaver(const Options& options, const std::function<int(const Options&)>& run_once);

}  // namespace vague::launch
