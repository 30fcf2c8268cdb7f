// New files of the program (snapshots, screenshots): written whole or not at
// all, never over a file that is there, never through a planted link.
#include "host/output_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace vague::host {
namespace {

using testing::FileNames;
using testing::ReadFile;

using testing::TempDir;
namespace fs = std::filesystem;

// Runs WriteNewFile and WriteReplacingFile against real temporary folders and checks the result
// three ways: the returned bool, the exact error text and the names left in the folder. The
// listing is what shows up a leftover temporary, which the other two checks would miss. Writes
// that fail part way run in a child process, because the size limit and the ignored signal they
// need would otherwise stay with the whole test program.
TEST(OutputFile, ANewFileHoldsTheDataWithTheUsersPermissions) {
    TempDir dir;
    // The umask belongs to the whole process, so it is pinned here and put back before the first
    // ASSERT, which could return early. Under 022 a mode of 0666 becomes 0644, the value checked
    // below.
    mode_t old_mask = ::umask(022);
    std::string error;
    std::string data(100000, 'x');
    // A zero byte in front catches code that takes the data for a C string: it would see a length
    // of 0.
    data[0] = '\0';
    bool ok = WriteNewFile((dir / "a.png").string(), data, error);
    ::umask(old_mask);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ReadFile(dir / "a.png"), data);
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"a.png"});
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_nlink, 1u) << "the temporary's name is gone";
}

TEST(OutputFile, NothingThereIsReplacedOrFollowed) {
    TempDir dir, outside;
    std::ofstream(outside / "victim") << "keep me";
    std::ofstream(dir / "old.json") << "another run";
    fs::create_symlink(outside / "victim", dir / "link.json");
    // The dangling link is the harder case. An existence check that follows links finds nothing
    // there, and creating the file through the link would make outside/nothing-yet.
    fs::create_symlink(outside / "nothing-yet", dir / "dangling.json");
    fs::create_directory(dir / "folder.json");
    for (const char* name : {"old.json", "link.json", "dangling.json", "folder.json"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(WriteNewFile((dir / name).string(), "new data", error));
        EXPECT_EQ(error,
                  "cannot write " + (dir / name).string() + ": a file of that name already exists");
    }
    EXPECT_EQ(ReadFile(outside / "victim"), "keep me");
    EXPECT_FALSE(fs::exists(outside / "nothing-yet"));
    EXPECT_EQ(ReadFile(dir / "old.json"), "another run");
    EXPECT_EQ(FileNames(dir.path()),
              (std::vector<std::string>{"dangling.json", "folder.json", "link.json", "old.json"}));
}

TEST(OutputFile, AFailureSaysWhyAndLeavesNothing) {
    TempDir dir;
    std::ofstream(dir / "plain") << "x";
    struct Case {
        fs::path path;
        const char* reason;
    };
    // "plain" is a regular file, so a path through it fails with ENOTDIR, while the missing folder
    // gives ENOENT. The reasons are the system's own texts for these errors.
    const Case cases[] = {
        {dir / "missing" / "a.json", "No such file or directory"},
        {dir / "plain" / "a.json", "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string error;
        EXPECT_FALSE(WriteNewFile(c.path.string(), "data", error));
        EXPECT_EQ(error, "cannot write " + c.path.string() + ": " + c.reason);
    }
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"plain"});
}

// In a child of a death test: writes `size` bytes with files limited to
// `limit` bytes, prints the error, and exits 0 when the write failed.
void WriteWithFileSizeLimit(const std::string& path, rlim_t limit, std::size_t size) {
    // Passing RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. With the signal
    // ignored the write fails with EFBIG instead, and there is an error to report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {};
    // An unprivileged process cannot raise its hard limit again, one more reason to do this only
    // in a child.
    rl.rlim_cur = rl.rlim_max = limit;
    ::setrlimit(RLIMIT_FSIZE, &rl);
    std::string error;
    bool ok = WriteNewFile(path, std::string(size, 'x'), error);
    // EXPECT_EXIT matches its pattern against what the child wrote to stderr.
    std::fprintf(stderr, "%s", error.c_str());
    std::exit(ok ? 1 : 0);
}

// A full disk, as a limit on the size of files in a child process (a limit
// that binds root too): the write fails part way, and neither the file nor
// its temporary is left.
TEST(OutputFile, AWriteThatRunsOutOfRoomLeavesNoHalfFile) {
    TempDir dir;
    std::string path = (dir / "big.png").string();
    // The limit leaves room for 4096 of the 10000 bytes, so the failure can come after data was
    // stored. The parent keeps its own limits and lists the folder afterwards.
    EXPECT_EXIT(WriteWithFileSizeLimit(path, 4096, 10000), ::testing::ExitedWithCode(0),
                "cannot write .*big.png: File too large");
    EXPECT_TRUE(FileNames(dir.path()).empty());
}

}  // namespace
}  // namespace vague::host
