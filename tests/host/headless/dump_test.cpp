// The files of a headless run from outside: a dump folder is never mixed
// with another run's snapshots, a planted link is never followed, a write
// that fails is reported once with its reason and leaves no half file, and
// a run that fails shows its last screen.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run_vague.h"
#include "support/temp_dir.h"

namespace vague::host {
namespace {

using testing::FileNames;
using testing::ReadFile;

using testing::RunVague;
using testing::ShellQuote;
using testing::TempDir;
namespace fs = std::filesystem;

const std::string kSample = std::string(VAGUE_SOURCE_DIR) + "/examples/sample.pcx";

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The program run by bash after `setup` (ulimit, trap), with the outputs
// in files; standard input is /dev/null.
testing::VagueRun RunVagueAfter(const std::string& setup, const std::vector<std::string>& args) {
    TempDir io;
    std::string command = setup + "; exec " + ShellQuote(VAGUE_BINARY);
    for (const std::string& a : args)
        command += " " + ShellQuote(a);
    command += " </dev/null >" + ShellQuote((io / "out").string()) + " 2>" +
               ShellQuote((io / "err").string());
    int status = std::system(("bash -c " + ShellQuote(command)).c_str());
    testing::VagueRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(io / "out");
    run.err = ReadFile(io / "err");
    return run;
}

TEST(DumpFolder, AFolderWithAnotherRunsSnapshotsIsRefusedBeforeTheRun) {
    struct Case {
        const char* name;
        bool refused;
    };
    const Case cases[] = {
        {"000001.json", true}, {"001.png", true},       {"1234567.json", true},
        {"final.json", true},  {"final.png", true},     {"notes.txt", false},
        {"001.json~", false},  {".000001.json", false}, {"final.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::ofstream(dir / c.name) << "old";
        auto run = RunVague({"--display=headless", "--dump=" + dir.path().string(),
                             "--keys=Enter,wait:1,snap,Esc", kSample});
        if (c.refused) {
            EXPECT_EQ(run.exit_code, 73);
            EXPECT_EQ(run.err, "vague: the dump folder " + dir.path().string() +
                                   " holds snapshots of another run (" + c.name +
                                   "): give an empty or new folder\n");
            EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{c.name}) << "nothing written";
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_TRUE(fs::exists(dir / "000001.png"));
            EXPECT_TRUE(fs::exists(dir / "final.json"));
        }
        EXPECT_EQ(ReadFile(dir / c.name), "old");
    }
}

TEST(DumpFolder, APlantedLinkIsNotFollowed) {
    TempDir dir, outside;
    std::ofstream(outside / "victim") << "keep me";
    // Planted before the run: the folder is refused. (One planted during
    // the run is refused by the write: see HeadlessHost below.)
    fs::create_directory(dir / "before");
    fs::create_symlink(outside / "victim", dir / "before" / "000001.json");
    auto before = RunVague(
        {"--display=headless", "--dump=" + (dir / "before").string(), "--keys=snap,Esc", kSample});
    EXPECT_EQ(before.exit_code, 73);
    EXPECT_EQ(ReadFile(outside / "victim"), "keep me");
    EXPECT_EQ(FileNames(outside.path()), std::vector<std::string>{"victim"});
}

TEST(DumpFolder, AWriteThatFailsIsReportedOnceWithItsReasonAndLeavesNoHalfFile) {
    // A full disk, as a limit on the size of files (it binds root too):
    // the text screen's JSON, some 6 KB, does not fit in 2 KiB. The first
    // snapshot fails: the run ends there, no later one (not even the final
    // one) is tried.
    TempDir dir;
    auto run = RunVagueAfter("trap '' XFSZ; ulimit -f 2",
                             {"--display=headless", "--dump=" + dir.path().string(),
                              "--keys=snap,wait:1,snap,Esc", kSample});
    EXPECT_EQ(run.exit_code, 74);
    std::string path = (dir / "000001.json").string();
    EXPECT_TRUE(run.err.ends_with("vague: cannot write " + path + ": File too large\n")) << run.err;
    EXPECT_EQ(Count(run.err, "cannot write"), 1u) << run.err;
    EXPECT_TRUE(FileNames(dir.path()).empty()) << "no half file, no temporary";
}

TEST(DumpFolder, AFolderThatCannotBeMadeIsRefusedWithItsReason) {
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    auto run = RunVague(
        {"--display=headless", "--keys=Esc", "--dump=" + (dir / "file" / "sub").string(), kSample});
    EXPECT_EQ(run.exit_code, 73);
    EXPECT_EQ(run.err, "vague: cannot make the dump folder " + (dir / "file" / "sub").string() +
                           ": Not a directory\n");
}

TEST(DumpFolder, SnapshotNumbersHaveSixDigits) {
    TempDir dir;
    std::string keys = "Enter";
    for (int i = 0; i < 12; ++i)
        keys += ",wait:1,snap";
    auto run = RunVague({"--display=headless", "--dump=" + dir.path().string(),
                         "--keys=" + keys + ",Esc", kSample});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> names = FileNames(dir.path());
    ASSERT_EQ(names.size(), 25u);
    EXPECT_EQ(names[0], "000001.json");
    EXPECT_EQ(names[18], "000010.json") << "after 000009.png in a plain sort";
    EXPECT_EQ(names[23], "000012.png");
    EXPECT_EQ(names[24], "final.json");
}

}  // namespace
}  // namespace vague::host
