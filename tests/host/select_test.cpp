// The choice of host: an explicit --display is taken as it is, and --dump
// makes a run without one headless.
#include "host/select.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vague::host
