// Where the program looks for its modules (the window host, the converter): the install's place,
// relative to the program's own folder whatever the prefix, then beside the
// program (a build tree).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/module_loader.h"

namespace vague::host {
namespace {

TEST(ModuleSearch, InstallPlaceRelativeToTheProgramThenBesideIt) {
    struct Case {
        std::string folder, from_bin;
        std::vector<std::string> expected;
    } cases[] = {
        {"/usr/bin",
         "../lib/vague",
         {"/usr/lib/vague/vague-window.so", "/usr/bin/vague-window.so"}},
        {"/home/ana/.local/bin",
         "../lib/vague",
         {"/home/ana/.local/lib/vague/vague-window.so", "/home/ana/.local/bin/vague-window.so"}},
        // A bindir nested deeper than one level.
        {"/opt/v/games/bin",
         "../../lib/vague",
         {"/opt/v/lib/vague/vague-window.so", "/opt/v/games/bin/vague-window.so"}},
        // Module and program in one folder: looked for once.
        {"/opt/v", "", {"/opt/v/vague-window.so"}},
        {"/", "../lib/vague", {"/lib/vague/vague-window.so", "/vague-window.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.from_bin);
        EXPECT_EQ(ModuleCandidates(c.folder, c.from_bin, "vague-window.so"), c.expected);
    }
}

}  // namespace
}  // namespace vague::host
