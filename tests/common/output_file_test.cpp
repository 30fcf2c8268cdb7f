// New files of the program (snapshots, screenshots): written whole or not at
// all, never over a file that is there, never through a planted link. A
// converted picture replaces a file of its name, but only with a whole one.
#include "common/output_file.h"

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

namespace vague::common {
namespace {

using testing::FileNames;
using testing::ReadFile;

using testing::TempDir;
namespace fs = std::filesystem;

TEST(OutputFile, ANewFileHoldsTheDataWithTheUsersPermissions) {
    TempDir dir;
    mode_t old_mask = ::umask(022);
    std::string error;
    std::string data(100000, 'x');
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
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {};
    rl.rlim_cur = rl.rlim_max = limit;
    ::setrlimit(RLIMIT_FSIZE, &rl);
    std::string error;
    bool ok = WriteNewFile(path, std::string(size, 'x'), error);
    std::fprintf(stderr, "%s", error.c_str());
    std::exit(ok ? 1 : 0);
}

// A full disk, as a limit on the size of files in a child process (a limit
// that binds root too): the write fails part way, and neither the file nor
// its temporary is left.
TEST(OutputFile, AWriteThatRunsOutOfRoomLeavesNoHalfFile) {
    TempDir dir;
    std::string path = (dir / "big.png").string();
    EXPECT_EXIT(WriteWithFileSizeLimit(path, 4096, 10000), ::testing::ExitedWithCode(0),
                "cannot write .*big.png: File too large");
    EXPECT_TRUE(FileNames(dir.path()).empty());
}

TEST(OutputFile, AReplacingWriteTakesTheNameAndNeverFollowsALink) {
    TempDir dir, outside;
    std::ofstream(outside / "victim") << "keep me";
    std::ofstream(dir / "old.pcx") << "the old picture";
    fs::create_symlink(outside / "victim", dir / "link.pcx");
    for (const char* name : {"new.pcx", "old.pcx", "link.pcx"}) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(WriteReplacingFile((dir / name).string(), "new data", error)) << error;
        EXPECT_EQ(ReadFile(dir / name), "new data");
        EXPECT_FALSE(fs::is_symlink(dir / name));
    }
    EXPECT_EQ(ReadFile(outside / "victim"), "keep me");
    EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"link.pcx", "new.pcx", "old.pcx"}));

    fs::create_directory(dir / "folder.pcx");
    std::string error;
    EXPECT_FALSE(WriteReplacingFile((dir / "folder.pcx").string(), "x", error));
    EXPECT_EQ(error, "cannot write " + (dir / "folder.pcx").string() + ": Is a directory");
    EXPECT_FALSE(WriteReplacingFile((dir / "missing" / "a.pcx").string(), "x", error));
    EXPECT_EQ(error, "cannot write " + (dir / "missing" / "a.pcx").string() +
                         ": No such file or directory");
    EXPECT_TRUE(fs::is_empty(dir / "folder.pcx"));
}

void ReplaceWithFileSizeLimit(const std::string& path, rlim_t limit, std::size_t size) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {};
    rl.rlim_cur = rl.rlim_max = limit;
    ::setrlimit(RLIMIT_FSIZE, &rl);
    std::string error;
    bool ok = WriteReplacingFile(path, std::string(size, 'x'), error);
    std::fprintf(stderr, "%s", error.c_str());
    std::exit(ok ? 1 : 0);
}

TEST(OutputFile, AReplacingWriteThatFailsKeepsTheOldFile) {
    TempDir dir;
    std::ofstream(dir / "pic.pcx") << "the old picture";
    std::string path = (dir / "pic.pcx").string();
    EXPECT_EXIT(ReplaceWithFileSizeLimit(path, 4096, 10000), ::testing::ExitedWithCode(0),
                "cannot write .*pic.pcx: File too large");
    EXPECT_EQ(ReadFile(dir / "pic.pcx"), "the old picture");
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"pic.pcx"});
}

}  // namespace
}  // namespace vague::common
