// The choice of host: an explicit --display is taken as it is, and --dump
// makes a run without one headless.
#include "launch/select.h"

#include <gtest/gtest.h>

#include "common/exit_status.h"
#include "support/parse_args.h"
#include "support/temp_dir.h"

namespace vague::launch {
namespace {

TEST(ChooseDisplay, ExplicitChoicesStandAndADumpMeansHeadless) {
    struct Case {
        Display display;
        const char* dump_dir;
        Display expected;
    };
    const Case cases[] = {
        {Display::kWindow, "", Display::kWindow},
        {Display::kTerminal, "", Display::kTerminal},
        {Display::kHeadless, "", Display::kHeadless},
        {Display::kHeadless, "out", Display::kHeadless},
        {Display::kAuto, "out", Display::kHeadless},
    };
    for (const Case& c : cases) {
        Options options;
        options.display = c.display;
        if (*c.dump_dir)
            options.dump_dir = c.dump_dir;
        EXPECT_EQ(ChooseDisplay(options), c.expected);
    }
}

// The options of one host given without --display, when the run turns out
// to use another host (here headless, through --dump), are refused as they
// are with that host named: an option is never silently ignored.
TEST(MakeHost, AnotherHostsOptionsRefusedWhenTheAutomaticChoiceIsHeadless) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--colors=16"},
         "--colors is for the terminal, and this run uses the headless host: "
         "add --display=terminal"},
        {{"--fps", "10"},
         "--fps is for the terminal, and this run uses the headless host: "
         "add --display=terminal"},
        {{"--graphics=sixel"},
         "--graphics is for the terminal, and this run uses the headless "
         "host: add --display=terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        vague::testing::TempDir dir;
        std::vector<std::string> args = c.args;
        args.push_back("--dump=" + (dir / "out").string());
        ParseResult parsed = vague::testing::ParseArgs(args);
        ASSERT_EQ(parsed.error, "");
        std::string error;
        int exit_code = 0;
        std::unique_ptr<host::Host> made = MakeHost(parsed.options, error, exit_code);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(exit_code, exit_status::kUsage);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace vague::launch
