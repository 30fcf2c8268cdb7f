// The choice of host: an explicit --display is taken as it is, and --dump
// makes a run without one headless.
#include "host/select.h"

#include <gtest/gtest.h>

#include "common/exit_status.h"
#include "support/temp_dir.h"

namespace vague::host {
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
        options.dump_dir = c.dump_dir;
        EXPECT_EQ(ChooseDisplay(options), c.expected);
    }
}

// The terminal's options given without --display, when the run turns out to
// use another host (here headless, through --dump), are refused as they are
// with that host named: an option is never silently ignored.
TEST(MakeHost, TerminalOptionsRefusedWhenTheAutomaticChoiceIsAnotherHost) {
    struct Case {
        TerminalColors colors;
        bool has_fps;
        const char* option;
    };
    const Case cases[] = {
        {TerminalColors::k16, false, "--colors"},
        {TerminalColors::kAuto, true, "--fps"},
    };
    for (const Case& c : cases) {
        vague::testing::TempDir dir;
        Options options;
        options.dump_dir = (dir / "out").string();
        options.colors = c.colors;
        options.has_fps = c.has_fps;
        options.fps = 10;
        std::string error;
        int exit_code = 0;
        std::unique_ptr<Host> host = MakeHost(options, error, exit_code);
        EXPECT_EQ(host, nullptr) << c.option;
        EXPECT_EQ(exit_code, exit_status::kUsage) << c.option;
        EXPECT_NE(error.find(c.option), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vague::host
