#pragma once
// The screensaver's run (-root, -window-id ID, --window-id=ID): the window
// host draws the wave in a window of another program. Its picture is the
// IMAGE given; else, with --pictures=DIR, each picture of DIR in turn (in
// the order of their names, any format the converter reads, converted to a
// temporary PCX of the program's kind), a new one every --picture-seconds,
// round and round until the framework ends the saver; else the sample
// picture installed with the program.

#include <functional>
#include <string>
#include <vector>

#include "cli.h"

namespace vague::host {

// The files of `dir` that may be pictures (regular files, not hidden),
// sorted by name; empty with `error` set when the folder cannot be read.
std::vector<std::string> SaverPictures(const std::string& dir, std::string& error);

// The saver's runs, each by `run_once` with the options of one picture;
// returns the exit status of the process.
int RunSaver(const Options& options, const std::function<int(const Options&)>& run_once);

}  // namespace vague::host
