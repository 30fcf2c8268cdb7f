// Where F12's screenshots go: the folder `xdg-user-dir PICTURES` names, or
// the current folder ("") for every answer that is not a usable folder.
// Each case puts its own xdg-user-dir (a small shell script) alone on PATH.
#include "host/window/pictures_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace vague::host {
namespace {

namespace fs = std::filesystem;

// Runs PicturesFolder() in an environment made for the test and compares the folder it returns.
// EnvVar sets a variable for the length of a scope and its destructor puts the old state back,
// since the environment is shared by the whole process. The first test rewrites a fake
// xdg-user-dir for each case; the second uses the installed tool with its own configuration
// folder.
class EnvVar {
  public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // Copied before setenv, which may invalidate the pointer getenv gave.
        if (had_)
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was unset is removed again, not left as an empty string.
    ~EnvVar() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

void WriteScript(const fs::path& path, const std::string& body) {
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is run. Opening it truncates the previous case's script.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

TEST(PicturesFolder, OnlyAnExistingAbsoluteFolderOtherThanHomeIsTaken) {
    testing::TempDir dir;
    fs::path bin = dir / "bin", home = dir / "home", pictures = home / "Images été 1";
    fs::create_directories(bin);
    // Creates home as well, which the next line needs.
    fs::create_directories(pictures);
    std::ofstream(home / "a-file") << "x";
    // {the script's body, the folder expected ("" = the current folder)}
    struct Case {
        const char* what;
        std::string body;
        std::string expected;
    } cases[] = {
        {"the folder named, blanks and accents kept",
         "[ \"$1\" = PICTURES ] && [ $# = 1 ] && echo \"" + pictures.string() + "\"",
         pictures.string()},
        {"a folder that does not exist", "echo " + (home / "Pictures").string(), ""},
        {"the home folder: no pictures folder set", "echo \"$HOME\"", ""},
        {"the home folder by another path", "echo " + (home / "." / "").string(), ""},
        {"a relative name", "echo Images", ""},
        {"a file, not a folder", "echo " + (home / "a-file").string(), ""},
        {"a failure, whatever it printed", "echo " + pictures.string() + "; exit 1", ""},
        {"two lines", "echo " + pictures.string() + "; echo " + pictures.string(), ""},
        {"nothing at all", "true", ""},
        {"no answer: the tool is stopped", "exec /bin/sleep 60", ""},
    };
    // With bin alone on PATH, a script can use only shell built-ins or full paths, hence
    // /bin/sleep.
    EnvVar path("PATH", bin.string());
    EnvVar home_var("HOME", home.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteScript(bin / "xdg-user-dir", c.body);
        EXPECT_EQ(PicturesFolder(), c.expected);
    }
    // PATH still names bin, which is now empty, so there is no tool to start.
    fs::remove(bin / "xdg-user-dir");
    SCOPED_TRACE("no xdg-user-dir on PATH");
    EXPECT_EQ(PicturesFolder(), "");
}

// The real tool, when it is installed, with a user-dirs.dirs of its own.
TEST(PicturesFolder, TheSystemsXdgUserDirReadsTheUsersSetting) {
    const char* tool = "/usr/bin/xdg-user-dir";
    if (access(tool, X_OK) != 0)
        GTEST_SKIP() << "xdg-user-dir (package xdg-user-dirs) is not installed";
    testing::TempDir dir;
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "Bilder");
    EnvVar home("HOME", dir.path().string());
    // Keeps the tool away from the configuration of whoever runs the test.
    EnvVar config("XDG_CONFIG_HOME", (dir / "config").string());
    EnvVar path("PATH", "/usr/bin:/bin");
    EXPECT_EQ(PicturesFolder(), "") << "nothing set: the home folder, so the current folder";
    // $HOME is written literally and expanded when the tool reads the file, to the temporary
    // folder set above.
    std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(PicturesFolder(), (dir / "Bilder").string());
}

}  // namespace
}  // namespace vague::host
