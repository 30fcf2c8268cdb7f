// `vague --convert=OUT.pcx INPUT` from outside: its options, its exit
// statuses and messages, standard input, what happens to OUT.pcx when
// something fails, and the hint after the program's report on a picture of
// another kind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <fstream>

#include "common/exit_status.h"
#include "convert/convert.h"
#include "convert/hint.h"
#include "convert/picture_kind.h"
#include "launch/cli.h"
#include "support/parse_args.h"
#include "support/program_pcx.h"
#include "support/run_vague.h"
#include "support/temp_dir.h"

namespace vague {
namespace {

using testing::FileNames;
using testing::ReadFile;
using testing::RunVague;
using testing::TempDir;
namespace fs = std::filesystem;

// Turns a brace list of literals into the vector of std::string that testing::ParseArgs takes. No
// program name is put in front of the arguments here.
launch::ParseResult Parse(std::vector<const char*> args) {
    return testing::ParseArgs(std::vector<std::string>(args.begin(), args.end()));
}

// Parses without starting the program. An empty error stands for success, so the good command
// lines assert it before their options are looked at.
TEST(ConvertOptions, TheConvertersOptionsAndWhatDoesNotGoWithThem) {
    launch::ParseResult ok =
        Parse({"--convert=out.pcx", "--fit=contain", "--dither=none", "in.jpg"});
    // An assertion, since the options compared below mean little after a parse that failed.
    ASSERT_EQ(ok.error, "");
    EXPECT_TRUE(ok.options.convert);
    EXPECT_EQ(ok.options.convert_request.output, "out.pcx");
    EXPECT_EQ(ok.options.convert_request.input, "in.jpg");
    EXPECT_EQ(ok.options.convert_request.settings.fit, convert::FitMode::kContain);
    EXPECT_EQ(ok.options.convert_request.settings.dither, convert::DitherMode::kNone);
    // With neither --fit nor --dither the request holds kCover and kDiffusion, and the "-" for
    // standard input is kept as written, for later code to interpret.
    launch::ParseResult defaults = Parse({"--convert=o.pcx", "-"});
    ASSERT_EQ(defaults.error, "");
    EXPECT_EQ(defaults.options.convert_request.input, "-");
    EXPECT_EQ(defaults.options.convert_request.settings.fit, convert::FitMode::kCover);
    EXPECT_EQ(defaults.options.convert_request.settings.dither, convert::DitherMode::kDiffusion);
    // A name with characters that code page 437 lacks is no program name here.
    EXPECT_EQ(Parse({"--convert=o.pcx", "--", "фото.png"}).error, "");

    // One refused command line and the whole message it must give; a changed word in a message
    // fails here.
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // In the first case a.png becomes the value of --convert, so the complaint is about the
    // missing INPUT and not about a missing value. The cases that mix in options of a run put them
    // before or after --convert, in the "=" form or as two arguments, and the message names the
    // option in its long form.
    const Case cases[] = {
        // "--convert OUT.pcx" as getopt_long reads it: the value is the next argument.
        {{"--convert", "a.png"},
         "--convert needs one picture to convert (INPUT, or - for standard input)"},
        {{"--convert"}, "option --convert needs a value (--convert=OUT.pcx)"},
        {{"--convert=", "a.png"}, "option --convert needs a value (--convert=OUT.pcx)"},
        {{"--convert=o.pcx"},
         "--convert needs one picture to convert (INPUT, or - for standard input)"},
        {{"--convert=o.pcx", "a.png", "b.png"},
         "--convert needs one picture to convert (INPUT, or - for standard input)"},
        {{"--pcx-only", "--fit=cover", "a.pcx"},
         "--fit says how a picture is converted, and --pcx-only converts none"},
        {{"--pcx-only", "--dither=none", "a.pcx"},
         "--dither says how a picture is converted, and --pcx-only converts none"},
        {{"--convert=o.pcx", "--pcx-only", "a.png"},
         "--pcx-only is for a run: --convert always converts"},
        {{"--pcx-only=yes", "a.pcx"}, "option --pcx-only takes no value"},
        {{"--convert=o.pcx", "--fit=zoom", "a.png"},
         "bad value 'zoom' for --fit (cover, contain or stretch)"},
        {{"--convert=o.pcx", "--dither=ordered", "a.png"},
         "bad value 'ordered' for --dither (diffusion or none)"},
        {{"--convert=o.pcx", "--display=headless", "a.png"},
         "--convert makes a picture and starts no run: --display does not go with it"},
        {{"--convert=o.pcx", "--keys=Esc", "a.png"},
         "--convert makes a picture and starts no run: --keys does not go with it"},
        {{"--convert=o.pcx", "--graphics=sixel", "a.png"},
         "--convert makes a picture and starts no run: --graphics does not go with it"},
        {{"--convert=o.pcx", "--record=wave.gif", "a.png"},
         "--convert makes a picture and starts no run: --record does not go with it"},
        {{"--convert=o.pcx", "--quiet", "a.png"},
         "--convert makes a picture and starts no run: --quiet does not go with it"},
        // The virtual PC's settings would be ignored as well.
        {{"--memory=1000", "--convert=o.pcx", "a.png"},
         "--convert makes a picture and starts no run: --memory does not go with it"},
        {{"--convert=o.pcx", "--vbe", "none", "a.png"},
         "--convert makes a picture and starts no run: --vbe does not go with it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(Parse(c.args).error, c.error);
    }
}

// A 4:3 PPM of many colours.
void WritePhoto(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    // 64 x 48 pixels of three bytes make 9216 bytes after a header of 13.
    out << "P6\n64 48\n255\n";
    // The pixel at x = 10, y = 20 is 40, 100, 200. The first two components stay below 256 (at
    // most 252 and 235) and the third is reduced to a byte; where char is signed, 200 becomes -56,
    // which is written as the same byte 0xC8.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            out << char(x * 4) << char(y * 5) << char((x * y) % 256);
}

// Runs the program with standard input from `input`.
testing::VagueRun RunWithInput(const std::vector<std::string>& args, const fs::path& input) {
    // The captured output goes to a folder of its own, so that a test which lists the files beside
    // its picture does not find "out" and "err" among them.
    TempDir io;
    // The command goes through a shell for the sake of the redirections, so the program's path,
    // the arguments and the file names are quoted one by one.
    std::string command = testing::ShellQuote(VAGUE_BINARY);
    for (const std::string& a : args)
        command += " " + testing::ShellQuote(a);
    command += " <" + testing::ShellQuote(input.string()) + " >" +
               testing::ShellQuote((io / "out").string()) + " 2>" +
               testing::ShellQuote((io / "err").string());
    // What comes back is a wait status and not an exit code: on Linux an exit with 3 is 0x300, or
    // 768.
    int status = std::system(command.c_str());
    testing::VagueRun run;
    // WEXITSTATUS takes the 3 out of such a status. A shell that did not exit normally gives -1,
    // which no exit status from 0 to 255 can equal.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Both files are read before `io` goes out of scope at the return.
    run.out = ReadFile(io / "out");
    run.err = ReadFile(io / "err");
    return run;
}

// Gives a test its own folder with photo.ppm in it. In a build without the converter the skip in
// SetUp keeps the test body from running at all.
class ConvertCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the photo is not written either.
        if (!convert::ConverterAvailable())
            GTEST_SKIP() << "this build has no converter";
        WritePhoto(dir / "photo.ppm");
    }
    // googletest builds a new fixture object for each test, so no output of one test is there for
    // the next.
    TempDir dir;
};

// Converts the same photo by name and through "-", and wants the same bytes both times. That holds
// only while the conversion gives equal output for equal input and puts nothing of the input's
// name into the PCX.
TEST_F(ConvertCommand, WritesAPictureTheProgramLoadsFromAFileOrStandardInput) {
    const std::string out = (dir / "out.pcx").string();
    testing::VagueRun run = RunVague({"--convert=" + out, (dir / "photo.ppm").string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    // Kept in memory because the file is removed before the second run.
    std::string from_file = ReadFile(out);
    // A halt of -1 is what these tests take for a picture that the program's reader loaded to its
    // end.
    EXPECT_EQ(testing::LoadWithProgram(out).halt, -1);

    // Without this a second run that wrote nothing would still pass, on the first run's file.
    fs::remove(out);
    run = RunWithInput({"--convert=" + out, "-"}, dir / "photo.ppm");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ReadFile(out), from_file) << "the same picture either way";
    // The folder holds the output and the input and nothing else: no temporary file stays beside
    // them.
    EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"out.pcx", "photo.ppm"}));
}

// Runs the program once for each way to fail, with an old picture at keep.pcx, and checks the
// status, the message, the old picture's bytes and the folder's list of names.
TEST_F(ConvertCommand, FailuresSayWhyAndLeaveTheOutputAsItWas) {
    // The unnamed stream is closed at the end of the statement, so the file is complete on disk
    // before the program is started.
    std::ofstream(dir / "notes.txt") << "not a picture\n";
    std::ofstream(dir / "empty");
    std::string ppm = ReadFile(dir / "photo.ppm");
    // Half of 9229 bytes is 4614: the header is whole and promises 9216 bytes of samples, of which
    // 4601 are there.
    std::ofstream(dir / "cut.ppm", std::ios::binary) << ppm.substr(0, ppm.size() / 2);
    fs::create_directory(dir / "folder");
    const std::string d = dir.path().string();
    struct Case {
        std::string input, output;
        int status;
        // A text that ends in a newline is the whole of standard error; one without, such as "cut
        // short", need only occur in it.
        std::string error;
    };
    // The status tells the failures apart: kNoInput for an input that cannot be read, kDataError
    // for one that was read but holds no usable picture, kCannotCreate for an output that cannot
    // be written.
    const Case cases[] = {
        {d + "/missing.png", d + "/keep.pcx", exit_status::kNoInput,
         "vague: cannot read " + d + "/missing.png: No such file or directory\n"},
        {d + "/folder", d + "/keep.pcx", exit_status::kNoInput,
         "vague: cannot read " + d + "/folder: Is a directory\n"},
        {d + "/empty", d + "/keep.pcx", exit_status::kDataError,
         "vague: " + d + "/empty is empty\n"},
        {d + "/notes.txt", d + "/keep.pcx", exit_status::kDataError,
         "vague: " + d +
             "/notes.txt: not a picture in a format that is converted (PNG, JPEG, GIF, BMP, "
             "WebP, TIFF, PNM or PCX)\n"},
        {d + "/cut.ppm", d + "/keep.pcx", exit_status::kDataError, "cut short"},
        {d + "/photo.ppm", d + "/folder", exit_status::kCannotCreate,
         "vague: cannot write " + d + "/folder: Is a directory\n"},
        {d + "/photo.ppm", d + "/nowhere/x.pcx", exit_status::kCannotCreate,
         "vague: cannot write " + d + "/nowhere/x.pcx: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        // Written anew for each case, so a picture that one case damaged does not fail the cases
        // after it.
        std::ofstream(dir / "keep.pcx") << "the old picture";
        testing::VagueRun run = RunVague({"--convert=" + c.output, c.input});
        EXPECT_EQ(run.exit_code, c.status);
        // back() needs a text that is not empty, so a new case must name at least a part of its
        // message.
        if (c.error.back() == '\n')
            EXPECT_EQ(run.err, c.error);
        else
            EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(dir / "keep.pcx"), "the old picture");
        // The names are compared in sorted order. A partial output, a temporary file or a folder
        // "nowhere" made on the way would show as one name too many.
        EXPECT_EQ(FileNames(dir.path()),
                  (std::vector<std::string>{"cut.ppm", "empty", "folder", "keep.pcx", "notes.txt",
                                            "photo.ppm"}));
    }
    // And a good picture replaces it.
    testing::VagueRun run =
        RunVague({"--convert=" + d + "/keep.pcx", "--fit=stretch", d + "/photo.ppm"});
    // The last run shows that an existing file is no obstacle in itself: the 15 bytes of text give
    // way to a picture that loads.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(testing::LoadWithProgram(dir / "keep.pcx").halt, -1);
}

// The output's name must be a file or nothing: a FIFO (whose reader would
// wait for ever) or a device (as root, /dev/null itself) is refused before
// any work and left as it is. A file replaced keeps its permissions.
TEST_F(ConvertCommand, TheOutputIsAFileAndKeepsItsPermissions) {
    const std::string d = dir.path().string();
    // No reader is attached to this FIFO. Opening it for writing in the usual way would block, so
    // a program that tried would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.pcx").c_str(), 0644), 0);
    struct Case {
        std::string output;
        // The file type bits that the name must still have after the program has refused it.
        mode_t type;
        const char* reason;
    };
    // A vector and not an array, because the device case is added only where the node can be made.
    std::vector<Case> cases = {
        {d + "/fifo.pcx", S_IFIFO, "it is a FIFO (a named pipe), not a regular file"},
    };
    // Makes a node for the device behind Linux's /dev/null. An ordinary user may not do that, so a
    // failure here leaves the case out and prints a line instead of failing the test.
    if (::mknod((dir / "null.pcx").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        cases.push_back({d + "/null.pcx", S_IFCHR, "it is a device, not a regular file"});
    else
        std::printf("no device node made (needs root): that case is skipped\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        testing::VagueRun run = RunVague({"--convert=" + c.output, d + "/photo.ppm"});
        EXPECT_EQ(run.exit_code, exit_status::kCannotCreate);
        EXPECT_EQ(run.err, "vague: cannot write " + c.output + ": " + c.reason + "\n");
        struct stat st {};
        // lstat looks at the name itself. Had the program put a regular file in its place, the
        // type would be S_IFREG and the comparison below would fail.
        ASSERT_EQ(::lstat(c.output.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }

    std::ofstream(dir / "private.pcx") << "the old picture";
    // 0600 differs from the 0644 that a new file gets under the common umask of 022, so a file
    // created anew without the old mode would be noticed.
    ASSERT_EQ(::chmod((dir / "private.pcx").c_str(), 0600), 0);
    testing::VagueRun run = RunVague({"--convert=" + d + "/private.pcx", d + "/photo.ppm"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(testing::LoadWithProgram(dir / "private.pcx").halt, -1);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "private.pcx").c_str(), &st), 0);
    // The mask drops the file type from st_mode, which for this file is 0100600 as a whole.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Calls PictureHint in process on small files that have the right first bytes and nothing of a
// picture after them, so the hint must come from the head of the file.
TEST(PictureHint, NamesWhatAFileIsAndTheCommandThatConvertsIt) {
    TempDir dir;
    // Writes the head followed by 200 zeros, which makes the files longer than the 128 bytes of a
    // PCX header, and returns the path. The cases below can so create their file in the
    // initialiser.
    auto write = [&](const std::string& name, const std::string& head) {
        std::ofstream(dir / name, std::ios::binary) << head << std::string(200, '\0');
        return (dir / name).string();
    };
    std::string png = "\x89PNG\r\n\x1A\n";
    // A PCX header of 128 bytes. It stores the last column and row, low byte first, not the size:
    // 639 is 0x027F, written 7F 02, and 479 is 0x01DF, written DF 01, for a picture of 640 x 480.
    std::string pcx_640(128, '\0');
    pcx_640[0] = 10, pcx_640[1] = 5, pcx_640[2] = 1, pcx_640[3] = 8, pcx_640[65] = 1;
    pcx_640[8] = char(639 & 0xFF), pcx_640[9] = char(639 >> 8), pcx_640[10] = char(479 & 0xFF),
    pcx_640[11] = char(479 >> 8);
    // The same header with 319 and 199 as the last column and row, for 320 x 200. Neither size
    // gets a hint.
    std::string pcx_320 = pcx_640;
    pcx_320[8] = char(319 & 0xFF), pcx_320[9] = char(319 >> 8), pcx_320[10] = char(199),
    pcx_320[11] = 0;
    const std::string d = dir.path().string();
    // The expected texts have two forms, so the test also runs in a build without the converter.
    const bool can = convert::ConverterAvailable();
    struct Case {
        std::string path, hint;
    };
    // The name with a blank is quoted in the command but not in the sentence before it. The
    // temporary folder's path is expected without quotes, so it must itself need none. The AVIF
    // head is split into two literals because "\x1Cf" would be read as one longer hex escape, and
    // its length of 12 is given because it starts with zero bytes.
    const Case cases[] = {
        {write("photo.jpg", "\xFF\xD8\xFF\xE0"),
         "vague: " + d + "/photo.jpg is a JPEG picture; " +
             (can ? "convert it with:\n  vague --convert=" + d + "/photo.pcx " + d + "/photo.jpg\n"
                  : "this build of vague has no converter\n")},
        {write("my photo.png", png), "vague: " + d + "/my photo.png is a PNG picture; " +
                                         (can ? "convert it with:\n  vague --convert='" + d +
                                                    "/my photo.pcx' '" + d + "/my photo.png'\n"
                                              : "this build of vague has no converter\n")},
        {write("pic.avif", std::string("\0\0\0\x1C"
                                       "ftypavif",
                                       12)),
         "vague: " + d + "/pic.avif is an AVIF picture, which vague cannot convert\n"},
        // Not a picture, or a PCX, of which the program's report says enough.
        {write("notes.txt", "hello"), ""},
        {write("good.pcx", pcx_320), ""},
        {write("big.pcx", pcx_640), ""},
        {d + "/missing.png", ""},
        {d, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(convert::PictureHint(c.path), c.hint);
    }
}

TEST(PictureHint, ShellWordsQuoteWhatAShellWouldChange) {
    // An apostrophe closes the quotes, stands escaped on its own and opens them again. The empty
    // text becomes a pair of quotes, as it would otherwise vanish from the command. A leading
    // hyphen is quoted too, while accented letters are left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"dir/été.png", "dir/été.png"},
        {"my photo.png", "'my photo.png'"},
        {"it's.png", "'it'\\''s.png'"},
        {"$HOME.png", "'$HOME.png'"},
        {"", "''"},
        {"-x.png", "'-x.png'"},
    };
    for (const auto& [text, word] : cases)
        EXPECT_EQ(convert::ShellWord(text), word) << text;
}

// A picture that reaches the program as it is gets the program's report,
// then a line that says why: with --pcx-only, what the file is and how to
// convert it; without, why the converter refused it.
TEST(PictureHint, TheProgramsReportStaysAndTheReasonComesAfterIt) {
    TempDir dir;
    // The 300 letters after the signature bring the file to 304 bytes, enough for the program to
    // read a full header and find that it is no PCX.
    std::string jpeg = (dir / "photo.jpg").string();
    std::ofstream(jpeg, std::ios::binary) << "\xFF\xD8\xFF\xE0" << std::string(300, 'x');
    // Shorter than the 128-byte header the program reads first: its
    // run-time error comes instead of its report, and the line all the same.
    std::string gif = (dir / "dot.gif").string();
    // The literal is written up to its first zero byte, 7 bytes, and 30 zeros follow: 37 bytes,
    // well under the 128 of the header.
    std::ofstream(gif, std::ios::binary) << "GIF89a\x01\x00\x01\x00" << std::string(30, '\0');
    const std::string report = "Elle doit être au format PCX : 320x200 pixels en 265 couleurs";
    struct Case {
        std::string file;
        bool pcx_only;
        int exit_code;
        std::string report;  // the program's own, before the line
        std::string line;
    };
    // The hints are computed while this array is built, so both files must have been written
    // before it.
    const Case cases[] = {
        {jpeg, true, 1, report, convert::PictureHint(jpeg)},
        {jpeg, false, 1, report, "vague: " + jpeg + ": the JPEG picture is damaged or cut short"},
        {gif, true, 100, "Runtime error 100", convert::PictureHint(gif)},
        {gif, false, 100, "Runtime error 100",
         "vague: " + gif + ": the GIF picture is damaged or cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.pcx_only ? " --pcx-only" : " converting"));
        // The two --pcx-only cases run in every build; the other two need the converter to give
        // its reason.
        if (!c.pcx_only && !convert::ConverterAvailable())
            continue;
        // A headless display and a key given in advance let the program run with no terminal and
        // nobody at the keyboard.
        std::vector<std::string> args = {"--display=headless", "--keys=Esc", c.file};
        // Put in front, so that the file stays the last argument.
        if (c.pcx_only)
            args.insert(args.begin(), "--pcx-only");
        testing::VagueRun run = RunVague(args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        // The run-time error is on standard output, the report and the line
        // on standard error.
        std::string all = run.out + run.err;
        // For the GIF the order follows from joining standard output before standard error; for
        // the JPEG, where both texts are on standard error, it is the program's own order that is
        // tested.
        std::size_t at_report = all.find(c.report);
        std::size_t line = all.find(c.line);
        // Asserted, because npos is the largest size_t: a missing line would pass the comparison
        // of positions, and substr(npos) would throw.
        ASSERT_NE(at_report, std::string::npos) << all;
        ASSERT_NE(line, std::string::npos) << all;
        EXPECT_LT(at_report, line);
        // Here the hint must be the very end of the output. After a failed conversion the expected
        // text need only occur after the report.
        if (c.pcx_only) {
            EXPECT_EQ(all.substr(line), c.line);
        }
    }
}

// Detection from the bytes alone, with no file and no name. A null name means an unknown format;
// HEIF and PDF are known by name and yet not convertible.
TEST(PictureKind, KnowsTheFormatsByTheirFirstBytes) {
    struct Case {
        std::string head;
        const char* name;
        bool convertible;
    };
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes inside the literals. The misses are near ones: a RIFF file
    // that is WAVE and not WEBP, P9 beside P5 and P6, and a text that begins with a newline, which
    // is the same byte 0x0A that begins a PCX.
    const Case cases[] = {
        {"\xFF\xD8\xFF\xDB"s, "JPEG", true},
        {"\x89PNG\r\n\x1A\n"s, "PNG", true},
        {"GIF89a"s, "GIF", true},
        {"GIF87a"s, "GIF", true},
        {"RIFF\x10\0\0\0WEBPVP8 "s, "WebP", true},
        {"RIFF\x10\0\0\0WAVEfmt "s, nullptr, false},
        {"II*\0"s, "TIFF", true},
        {"MM\0*"s, "TIFF", true},
        {"BM\x36\0"s, "BMP", true},
        {"P6\n64 48\n255\n"s, "PNM (netpbm)", true},
        {"P5 1 1 255 "s, "PNM (netpbm)", true},
        {"P9\n"s, nullptr, false},
        {"\x0A\x05\x01\x08"s, "PCX", true},
        {"\x0A\x00\x01\x01"s, "PCX", true},
        {"\x0A\x07\x01\x08"s, nullptr, false},
        {"\nhello"s, nullptr, false},
        {"\0\0\0\x18"
         "ftypheic"s,
         "HEIF", false},
        {"%PDF-1.7"s, "PDF", false},
        {""s, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        // An empty head gives a span of size zero, a case that detection has to accept.
        convert::PictureKind kind = convert::DetectPictureKind(
            std::span(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size()));
        // EXPECT_STREQ takes two null pointers as equal and a null and a text as different, so the
        // unknown formats need no branch of their own.
        EXPECT_STREQ(kind.name, c.name);
        EXPECT_EQ(kind.convertible, c.convertible);
    }
}

}  // namespace
}  // namespace vague
