#pragma once
// Runs the built program with arguments and collects its exit status,
// standard output and standard error, for tests that drive it from outside.

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vague::testing {

struct VagueRun {
    int exit_code = -1;
    std::string out, err;
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Standard input is /dev/null and the outputs are files, so the program
// sees no terminal.
inline VagueRun RunVague(const std::vector<std::string>& args) {
    TempDir io;
    std::string command = ShellQuote(VAGUE_BINARY);
    for (const std::string& a : args)
        command += " " + ShellQuote(a);
    command += " </dev/null >" + ShellQuote((io / "out").string()) + " 2>" +
               ShellQuote((io / "err").string());
    int status = std::system(command.c_str());
    VagueRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    run.out = slurp(io / "out");
    run.err = slurp(io / "err");
    return run;
}

}  // namespace vague::testing
