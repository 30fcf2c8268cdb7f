// The runtime's untyped files on the host file system: DOS result codes for
// the host's failures, refusal of everything but regular files, record
// counting, the pending result code and the checked forms.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/cp437.h"
#include "platform/runtime_file.h"
#include "support/temp_dir.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::TempDir;
using testing::TestPc;

// The stream is a temporary, so it is closed at the end of the statement and the bytes can be read
// back by the next line. Binary mode writes them unchanged.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Opens `cp437_name` read only with checking off and returns the code.
std::uint16_t OpenCode(rt::File& f, const std::string& cp437_name, std::uint8_t mode = 0) {
    // The open mode is global and outlives this call, so a caller that goes on to open files
    // itself inherits it. Reset reads the mode, so it must be set first.
    rt::Assign(f, cp437_name);
    rt::FileMode() = mode;
    // While this guard lives, a failed Reset leaves its code pending instead of halting the run. A
    // code already pending on entry would make Reset do nothing and be returned in its place.
    rt::NoIoChecks unchecked;
    rt::Reset(f, 1);
    return rt::IOResult();
}

TEST(RuntimeFile, OpenFailuresGiveTheirDosCodesAndLeaveTheFileClosed) {
    TestPc pc;
    TempDir dir;
    WriteFile(dir / "plain.pcx", "data");
    std::filesystem::create_directory(dir / "sub");
    // Nothing ever opens this FIFO for writing. A plain blocking open for reading would wait for a
    // writer, so a runtime that did so would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.pcx").c_str(), 0644), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = (dir / "sock.pcx").string();
    // The path field has a fixed size. The strict comparison keeps room for the ending NUL, which
    // the zeroed structure supplies, and binding then creates the socket's entry in the directory.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    // The codes are those of DOS: 2 for a file not found, 3 for a path not found and 5 for access
    // denied. A missing last part gives 2, while a missing directory, or a plain file standing
    // where a directory is needed, gives 3.
    struct Case {
        const char* what;
        std::string name;
        std::uint8_t mode;
        std::uint16_t code;
    } cases[] = {
        {"a regular file", (dir / "plain.pcx").string(), 0, 0},
        {"a regular file, read and write", (dir / "plain.pcx").string(), 2, 0},
        {"a missing file", (dir / "missing.pcx").string(), 0, 2},
        {"a file in a missing directory", (dir / "nodir" / "x.pcx").string(), 0, 3},
        {"a file below a file", (dir / "plain.pcx" / "x.pcx").string(), 0, 3},
        {"a directory", (dir / "sub").string(), 0, 5},
        {"a directory, read and write", (dir / "sub").string(), 2, 5},
        {"a FIFO without a writer", (dir / "fifo.pcx").string(), 0, 5},
        {"a FIFO, read and write", (dir / "fifo.pcx").string(), 2, 5},
        {"a character device", "/dev/null", 0, 5},
        {"a socket", sock_path, 0, 5},
        {"an empty name", "", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt::File f;
        EXPECT_EQ(OpenCode(f, c.name, c.mode), c.code);
        EXPECT_EQ(f.is_open(), c.code == 0);
        EXPECT_EQ(rt::IOResult(), 0) << "fetching clears the code";
    }
    ::close(sock);
}

TEST(RuntimeFile, NoFreeHandleIsCode4) {
    TestPc pc;
    TempDir dir;
    WriteFile(dir / "a.pcx", "x");
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Use up the handles below a small limit, then ask for one more.
    std::vector<int> held;
    // Only the soft limit is lowered, so the saved value can be put back without special rights.
    // The loop then opens /dev/null until it fails, which leaves no descriptor for the runtime to
    // get.
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
        held.push_back(fd);
    rt::File f;
    std::uint16_t code = OpenCode(f, (dir / "a.pcx").string());
    // The handles and the limit are given back before the code is checked, so whatever runs after
    // this point in the process can open files again.
    for (int fd : held)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(code, 4);
}

TEST(RuntimeFile, AnAccentedCodePage437NameOpensItsUtf8File) {
    TestPc pc;
    TempDir dir;
    WriteFile(dir / "photo-été.pcx", "abc");
    rt::File f;
    // The name joins the directory's path to the code page 437 bytes of the file name, in which é
    // is the single byte 0x82. 0xC3 would be the first byte of its UTF-8 form, and the runtime has
    // to convert the name to reach the file written above.
    std::string name =
        (dir.path().string() + "/") + std::string(PString("photo-été.pcx"_cp).view());
    EXPECT_EQ(name.find("\xC3"), std::string::npos) << "the bound name is code page 437";
    ASSERT_EQ(OpenCode(f, name), 0);
    EXPECT_EQ(rt::FileSize(f), 3);
    rt::Close(f);
}

// The binding takes the whole name, however long: a name longer than the
// program's strings opens its own file, never the one its first 255
// characters name, and a name with a NUL (which the host would read as the
// end of the name) opens nothing.
TEST(RuntimeFile, ANameOpensOnlyTheFileOfThatExactName) {
    TestPc pc;
    TempDir dir;
    std::filesystem::path deep = dir.path();
    // The length comes from nested directories of 40 characters each, because file systems
    // commonly limit one name to 255 bytes. The 20 extra characters make the cut at 255 fall
    // inside the directory part.
    while (deep.string().size() < rt::kMaxStringLength + 20)
        deep /= std::string(40, 'd');
    std::filesystem::create_directories(deep);
    const std::string long_name = (deep / "long.pcx").string();
    ASSERT_GT(long_name.size(), rt::kMaxStringLength);
    const std::string cut = long_name.substr(0, rt::kMaxStringLength);
    WriteFile(long_name, "the long one");
    WriteFile(cut, "the cut one");
    // Had the cut fallen on the end of a directory's name, this path would be a directory and the
    // test would prove nothing.
    ASSERT_TRUE(std::filesystem::is_regular_file(cut));

    rt::File f;
    ASSERT_EQ(OpenCode(f, long_name), 0);
    // The two contents differ in length, 12 bytes against 11, so the size alone tells which file
    // was opened.
    EXPECT_EQ(rt::FileSize(f), 12) << "opened the file of the first 255 characters";
    rt::Close(f);

    // Up to the NUL this is the name of the cut file, which exists. Passing it on as a C string
    // would open that file, so only a refusal gives this code.
    const std::string with_nul = cut + std::string(1, '\0') + "x";
    EXPECT_EQ(OpenCode(f, with_nul), rt::io::kFileNotFound);
    EXPECT_FALSE(f.is_open());
}

TEST(RuntimeFile, SizesAndPositionsCountRecordsAndAPartRecordIsNotRead) {
    TestPc pc;
    TempDir dir;
    WriteFile(dir / "ten", "0123456789");
    rt::File f;
    rt::Assign(f, (dir / "ten").string());
    rt::FileMode() = 0;
    rt::Reset(f, 4);
    // Ten bytes in records of 4 make 10 / 4 = 2 whole records, and the last two bytes are not
    // counted.
    EXPECT_EQ(rt::FileSize(f), 2);
    char buf[16] = {};
    // The 99 is a value the read cannot give, so a count that was never stored would show.
    std::uint16_t got = 99;
    rt::BlockRead(f, buf, 3, &got);
    EXPECT_EQ(got, 2) << "two whole records of 4 bytes";
    EXPECT_EQ(std::string(buf, 8), "01234567");
    EXPECT_EQ(rt::FilePos(f), 2) << "the position stays on a record boundary";
    // Record 1 starts at byte 4, hence "4567". This read passes no count, which is allowed as long
    // as every record asked for is there.
    rt::Seek(f, 1);
    rt::BlockRead(f, buf, 1);
    EXPECT_EQ(std::string(buf, 4), "4567");
    rt::Close(f);
    EXPECT_FALSE(f.is_open());
}

TEST(RuntimeFile, CheckedFailuresAreRunTimeErrorsWithTheirCode) {
    TempDir dir;
    WriteFile(dir / "short", "12345");
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the path comes in as an
        // argument.
        void (*body)(const std::string& path);
        int code;
    } cases[] = {
        {"a short block read without a result count",
         [](const std::string& path) {
             rt::File f;
             rt::Assign(f, path);
             rt::FileMode() = 0;
             rt::Reset(f, 1);
             char buf[8];
             // Six records of one byte are asked of a five-byte file. With no count variable to
             // report the shortfall, it becomes error 100.
             rt::BlockRead(f, buf, 6);
         },
         100},
        {"an open of a missing file",
         [](const std::string& path) {
             rt::File f;
             rt::Assign(f, path + ".missing");
             rt::Reset(f, 1);
         },
         2},
        {"a size query of a file that is not open",
         [](const std::string&) {
             rt::File f;
             rt::FileSize(f);
         },
         103},
        {"a close of a file that is not open",
         [](const std::string&) {
             rt::File f;
             rt::Close(f);
         },
         103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        EXPECT_EQ(pc.RunToHalt([&] { c.body((dir / "short").string()); }), c.code);
        // Searching backwards from position 0 can only match at the start, so this tests the
        // beginning of the message and leaves the address after it open.
        EXPECT_EQ(pc.output.rfind("Runtime error " + std::to_string(c.code) + " at ", 0), 0u)
            << pc.output;
    }
}

TEST(RuntimeFile, APendingCodeMakesLaterOperationsDoNothingUntilFetched) {
    TestPc pc;
    TempDir dir;
    WriteFile(dir / "f", "abcdef");
    rt::File f;
    rt::NoIoChecks unchecked;
    rt::Assign(f, (dir / "missing").string());
    rt::Reset(f, 1);
    rt::File g;
    rt::Assign(g, (dir / "f").string());
    // Assign still takes effect while a code is pending: the second Reset of g below opens the
    // file without another Assign.
    rt::Reset(g, 1);
    EXPECT_FALSE(g.is_open()) << "skipped while code 2 waits";
    EXPECT_EQ(rt::IOResult(), 2);
    EXPECT_EQ(rt::IOResult(), 0);
    rt::Reset(g, 1);
    EXPECT_TRUE(g.is_open());
    char buf[8];
    rt::BlockRead(g, buf, 8);
    EXPECT_EQ(rt::IOResult(), 100) << "a short read without checks leaves 100";
}

TEST(RuntimeFile, OpenModeIsGlobalAndStays) {
    TestPc pc;
    TempDir dir;
    WriteFile(dir / "f", "abc");
    EXPECT_EQ(rt::FileMode(), 2) << "read and write at the start of a run";
    rt::File f;
    EXPECT_EQ(OpenCode(f, (dir / "f").string(), 0), 0);
    EXPECT_EQ(rt::FileMode(), 0);
    // The second machine is built while the first still exists, and from then on the runtime's
    // calls see the new run's state.
    TestPc next;
    EXPECT_EQ(rt::FileMode(), 2) << "a new run starts afresh";
}

}  // namespace
}  // namespace vague
