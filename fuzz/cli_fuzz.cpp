// Fuzz target: any bytes as a command line, split into arguments at NUL
// bytes (as the kernel hands them over), through ParseCommandLine.
//
// A result is either an error message or options; with options, the
// program's arguments are the ones given after the options, unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launch/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"vague"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    if (!current.empty())
        args.push_back(current);
    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    vague::launch::ParseResult result =
        vague::launch::ParseCommandLine(int(args.size()), argv.data());
    if (!result.error.empty())
        return 0;
    const vague::launch::Options& o = result.options;
    // The program's arguments are a tail of the command line, as given.
    if (o.program_args.size() >= args.size())
        std::abort();
    std::size_t first = args.size() - o.program_args.size();
    for (std::size_t i = 0; i < o.program_args.size(); ++i)
        if (o.program_args[i] != args[first + i])
            std::abort();
    if (o.machine.memory_bytes > 655360)
        std::abort();
    return 0;
}
