// A process that the system refuses memory ends with a message and its own
// status, never by an uncaught std::bad_alloc (abort, 134).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/run_vague.h"

#if defined(__SANITIZE_ADDRESS__)
#define VAGUE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VAGUE_ASAN 1
#endif
#endif

namespace vague::testing {
namespace {

TEST(OutOfMemory, EveryLimitOfTheAddressSpaceEndsInAStatusOfOurOwn) {
#ifdef VAGUE_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit here";
#else
    const std::string sample = std::string(VAGUE_SOURCE_DIR) + "/examples/sample.pcx";
    int refused = 0, ran = 0;
    // From too little to load the program's libraries up to enough to run:
    // every step in between must end cleanly.
    for (int kib = 4000; kib <= 16000 && ran == 0; kib += 250) {
        SCOPED_TRACE(kib);
        TempDir io;
        std::string command = "ulimit -v " + std::to_string(kib) + "; exec " +
                              ShellQuote(VAGUE_BINARY) +
                              " --display=headless --keys=Enter,wait:3,Esc " + ShellQuote(sample) +
                              " </dev/null >/dev/null 2>" + ShellQuote((io / "err").string());
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        int code = WEXITSTATUS(status);
        if (code == 127)
            continue;  // the dynamic loader could not map a library: before our code
        std::ifstream in(io / "err");
        std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (code == 71) {
            EXPECT_NE(err.find("vague: out of memory"), std::string::npos) << err;
            ++refused;
        } else {
            EXPECT_EQ(code, 0) << err;
            ++ran;
        }
    }
    EXPECT_EQ(ran, 1) << "enough memory in the end runs the animation";
    RecordProperty("refused", refused);
#endif
}

}  // namespace
}  // namespace vague::testing
