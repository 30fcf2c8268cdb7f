#pragma once
// What the real-clock benchmarks share: the headless host on the real
// clock for a given time of animation, and the process's CPU time.

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/core/key_script.h"
#include "host/headless/headless.h"
#include "platform/machine.h"

namespace vague::bench {

// CPU seconds (user and system) of the whole process so far.
inline double CpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Headless settings on the real clock: the start key, then `refreshes`
// refreshes of animation, then Esc. False (with a line on stderr) when the
// script cannot be made.
inline bool RealClockAnimation(std::uint64_t refreshes, host::HeadlessSettings& settings) {
    std::string error;
    std::string script = "Enter,wait:" + std::to_string(refreshes) + ",Esc";
    if (!host::ParseKeyScript(script, settings.script, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    settings.real_clock = true;
    return true;
}

}  // namespace vague::bench
