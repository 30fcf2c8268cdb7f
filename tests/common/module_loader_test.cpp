// The program's modules (the window host, the converter): where they are
// looked for (the install's place, relative to the program's own folder
// whatever the prefix, then beside the program), and what is refused
// before any of their code is called: a file cut short, which would be
// mapped past its end, and a module of another build, whose interface
// version differs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "common/module_loader.h"
#include "convert/convert_module.h"
#include "support/run_vague.h"
#include "support/temp_dir.h"

namespace vague::common {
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

// A real module of this build, or "" when this build has none.
std::string RealModule() {
#if defined(VAGUE_CONVERT_MODULE)
    return VAGUE_CONVERT_MODULE;
#elif defined(VAGUE_WINDOW_MODULE)
    return VAGUE_WINDOW_MODULE;
#else
    return "";
#endif
}

void CopyPrefix(const std::string& from, const std::filesystem::path& to, std::uintmax_t bytes) {
    std::string whole = testing::ReadFile(from);
    ASSERT_GE(whole.size(), bytes);
    std::ofstream(to, std::ios::binary).write(whole.data(), std::streamsize(bytes));
}

TEST(ModuleFile, AWholeModuleIsTakenAndACutOrForeignFileIsRefusedUnmapped) {
    const std::string real = RealModule();
    if (real.empty())
        GTEST_SKIP() << "this build has no module";
    std::string error;
    EXPECT_TRUE(CheckModuleFile(real, error)) << error;

    const auto size = std::filesystem::file_size(real);
    testing::TempDir dir;
    struct Case {
        std::uintmax_t bytes;
        const char* reason;
    } cases[] = {
        {0, "no ELF header"},
        {40, "no ELF header"},  // less than the ELF header
        {64, "cut short"},      // the header alone
        {20'000, "cut short"},  // cut among the loaded segments
        {50'000, "cut short"},
        {size - 1, "cut short"},  // only the section table's last byte missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto cut = dir / ("cut-" + std::to_string(c.bytes) + ".so");
        CopyPrefix(real, cut, std::min(c.bytes, size));
        EXPECT_FALSE(CheckModuleFile(cut.string(), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Refused before dlopen: the loader neither maps nor faults on it.
        ModuleWanted wanted{"cut.so", "the converter module", "converter", 1};
        EXPECT_EQ(OpenModuleFile(cut.string(), wanted, error), nullptr);
        EXPECT_EQ(error.rfind("cannot load " + cut.string() + ": ", 0), 0u) << error;
    }
    std::ofstream(dir / "text.so") << "not a module at all\n";
    EXPECT_FALSE(CheckModuleFile((dir / "text.so").string(), error));
    EXPECT_EQ(error, "not a shared object (no ELF header)");
    EXPECT_FALSE(CheckModuleFile(dir.path().string(), error));
    EXPECT_EQ(error, "not a regular file");
}

TEST(ModuleHandshake, AModuleOfAnotherVersionOrAnotherKindIsRefusedByName) {
    const std::string stale = VAGUE_STALE_CONVERTER;
    const ModuleWanted converter{"vague-convert.so", "the converter module",
                                 convert::kConvertModuleName, convert::kConvertModuleVersion};
    std::string error;
    // Its entry aborts when called: refused by the handshake alone.
    EXPECT_EQ(OpenModuleFile(stale, converter, error), nullptr);
    const std::string v = std::to_string(convert::kConvertModuleVersion);
    const std::string w = std::to_string(convert::kConvertModuleVersion + 1);
    EXPECT_EQ(error, stale +
                         " is the converter module of another build of vague: its interface "
                         "is version " +
                         w + ", this program's is version " + v +
                         " (install the module built with this program)");

    ModuleWanted window{"vague-window.so", "the window module", "window", 1};
    EXPECT_EQ(OpenModuleFile(stale, window, error), nullptr);
    EXPECT_EQ(error, stale + " is the converter module of vague, not the window module");
}

// The program itself, copied beside a module file it will find and refuse
// with 69 and one message, never with a crash.
TEST(ModuleHandshake, TheProgramRefusesAStaleOrTruncatedConverterWith69) {
    testing::TempDir dir;
    const auto program = dir / "vague";
    std::filesystem::copy_file(VAGUE_BINARY, program);
    std::ofstream(dir / "in.png") << "\x89PNG\r\n\x1a\n";
    struct Case {
        std::string name, module;
        std::uintmax_t bytes;  // 0: the whole file
        std::string message;
    } cases[] = {
        {"stale", VAGUE_STALE_CONVERTER, 0, "is the converter module of another build"},
#ifdef VAGUE_CONVERT_MODULE
        {"cut to 20 KB", VAGUE_CONVERT_MODULE, 20'000, ": the file is cut short"},
        {"cut to 50 KB", VAGUE_CONVERT_MODULE, 50'000, ": the file is cut short"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto module = dir / "vague-convert.so";
        std::filesystem::remove(module);
        if (c.bytes == 0)
            std::filesystem::copy_file(c.module, module);
        else
            CopyPrefix(c.module, module, c.bytes);
        std::string command = testing::ShellQuote(program.string()) +
                              " --convert=" + testing::ShellQuote((dir / "out.pcx").string()) +
                              " " + testing::ShellQuote((dir / "in.png").string()) + " 2>" +
                              testing::ShellQuote((dir / "err").string()) + " </dev/null";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), exit_status::kUnavailable);
        std::string err = testing::ReadFile(dir / "err");
        EXPECT_EQ(err.rfind("vague: ", 0), 0u) << err;
        EXPECT_NE(err.find(module.string()), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.pcx"));
    }
}

}  // namespace
}  // namespace vague::common
