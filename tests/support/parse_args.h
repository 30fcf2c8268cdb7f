#pragma once
// The command line parsed as the program parses it, from the arguments
// after the program's name.

#include <string>
#include <vector>

#include "launch/cli.h"

namespace vague::testing {

inline launch::ParseResult ParseArgs(std::vector<std::string> args) {
    args.insert(args.begin(), "vague");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return launch::ParseCommandLine(int(argv.size()), argv.data());
}

}  // namespace vague::testing
