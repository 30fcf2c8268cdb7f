// New files of the program (snapshots, screenshots): written whole or not at
// all, never over a file that is there, never through a planted link. A
// converted picture replaces a file of its name, but only with a whole one.
#include "common/output_file.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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
    for (const char* name : {"new.pcx", "old.pcx"}) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(WriteReplacingFile((dir / name).string(), "new data", error)) << error;
        EXPECT_EQ(ReadFile(dir / name), "new data");
    }
    // A link is neither followed nor replaced.
    std::string error;
    EXPECT_FALSE(WriteReplacingFile((dir / "link.pcx").string(), "new data", error));
    EXPECT_EQ(error, "cannot write " + (dir / "link.pcx").string() +
                         ": it is a symbolic link, not a regular file");
    EXPECT_TRUE(fs::is_symlink(dir / "link.pcx"));
    EXPECT_EQ(ReadFile(outside / "victim"), "keep me");
    EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"link.pcx", "new.pcx", "old.pcx"}));

    fs::create_directory(dir / "folder.pcx");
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

// What sits at `path`, as the type bits of its mode (0: nothing).
mode_t TypeAt(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Only a file gives its name to a file written by the program: a device, a
// FIFO, a socket, a folder or a link (here to /dev/null) is refused and
// left as it is (a device would otherwise be replaced by a file, a FIFO's
// reader wait for ever), by every way of writing that replaces a name.
TEST(OutputFile, ANameThatIsNoFileIsRefusedAndLeftAsItIs) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string sock_path = (dir / "socket").string();
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
    fs::create_symlink("/dev/null", dir / "link");
    struct Case {
        const char* name;
        mode_t type;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"folder", S_IFDIR, "Is a directory"},
        {"fifo", S_IFIFO, "it is a FIFO (a named pipe), not a regular file"},
        {"socket", S_IFSOCK, "it is a socket, not a regular file"},
        {"link", S_IFLNK, "it is a symbolic link, not a regular file"},
    };
    // A device node of our own (the null device's numbers), where we may make one.
    if (::mknod((dir / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        cases.push_back({"device", S_IFCHR, "it is a device, not a regular file"});
    else
        std::printf("no device node made (needs root): that case is skipped\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        const std::string want = "cannot write " + path + ": " + c.reason;
        std::string error;
        EXPECT_FALSE(CheckReplaceable(path, error));
        EXPECT_EQ(error, want);
        error.clear();
        EXPECT_FALSE(WriteReplacingFile(path, "data", error));
        EXPECT_EQ(error, want);
        error.clear();
        std::string temporary;
        EXPECT_EQ(CreateTemporaryBeside(path, temporary, error), -1);
        EXPECT_EQ(error, want);
        EXPECT_EQ(TypeAt(path), c.type);
    }
    EXPECT_EQ(FileNames(dir.path()).size(), cases.size()) << "no temporary left";

    std::string error;
    for (const char* name : {"absent", "plain"}) {
        if (std::string(name) == "plain")
            std::ofstream(dir / name) << "x";
        EXPECT_TRUE(CheckReplaceable((dir / name).string(), error)) << name << ": " << error;
    }
}

// A file replaced keeps its permissions (a private 0600 file stays
// private); a new one gets the user's; a set-user-ID bit is not carried.
TEST(OutputFile, AReplacedFileKeepsItsPermissions) {
    TempDir dir;
    mode_t old_mask = ::umask(022);
    struct Case {
        mode_t before;  // 0: no file there
        mode_t after;
    };
    const Case cases[] = {{0, 0644}, {0600, 0600}, {0755, 0755}, {0640, 0640}, {04755, 0755}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        for (bool grows : {false, true}) {
            const fs::path path = dir / (grows ? "recording.gif" : "picture.pcx");
            fs::remove(path);
            if (c.before != 0) {
                std::ofstream(path) << "old";
                ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
            }
            std::string error;
            if (grows) {
                std::string temporary;
                int fd = CreateTemporaryBeside(path.string(), temporary, error);
                ASSERT_GE(fd, 0) << error;
                ::close(fd);
                ASSERT_EQ(::rename(temporary.c_str(), path.c_str()), 0);
            } else {
                ASSERT_TRUE(WriteReplacingFile(path.string(), "new", error)) << error;
            }
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.after) << path;
        }
    }
    ::umask(old_mask);
}

// Any name the file system takes can be written: the temporary's name,
// longer than the target's, is cut to fit (whole characters). One byte
// more than the longest name is refused with the system's reason.
TEST(OutputFile, TheLongestNamesAreWritten) {
    TempDir dir;
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        std::string name;
        bool fits;
    };
    const Case cases[] = {
        {std::string(251, 'a') + ".pcx", true},
        {std::string(244, 'b') + ".png", true},
        {std::string(2, 'c') +
             [&] {
                 std::string s;
                 for (int i = 0; i < 124; ++i)
                     s += e_acute;
                 return s;
             }() +
             ".pcx",
         true},
        {std::string(252, 'd') + ".pcx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::string path = (dir / c.name).string();
        std::string error;
        if (!c.fits) {
            EXPECT_FALSE(WriteReplacingFile(path, "x", error));
            EXPECT_EQ(error, "cannot write " + path + ": File name too long");
            continue;
        }
        ASSERT_TRUE(WriteReplacingFile(path, "replacing", error)) << error;
        EXPECT_EQ(ReadFile(path), "replacing");
        fs::remove(path);
        ASSERT_TRUE(WriteNewFile(path, "new", error)) << error;
        EXPECT_EQ(ReadFile(path), "new");
        std::string temporary;
        int fd = CreateTemporaryBeside(path, temporary, error);
        ASSERT_GE(fd, 0) << error;
        ::close(fd);
        EXPECT_EQ(fs::path(temporary).parent_path(), dir.path());
        std::string temporary_name = fs::path(temporary).filename().string();
        EXPECT_LE(temporary_name.size(), 255u);
        ::unlink(temporary.c_str());
        fs::remove(path);
    }
    EXPECT_TRUE(FileNames(dir.path()).empty());
}

}  // namespace
}  // namespace vague::common
