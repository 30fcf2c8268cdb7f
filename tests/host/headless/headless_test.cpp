// The headless host: key scripts typed as the program asks for keys, the
// virtual clock, snapshots, and the end of a run when the script is used up.
#include "host/headless/headless.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

#include "console/keys.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "support/pcx_builder.h"
#include "support/png_read.h"
#include "support/run_vague.h"
#include "support/temp_dir.h"
#include "support/wave_reference.h"

namespace vague::host {
namespace {

using testing::FileNames;
using testing::ReadFile;

using testing::RunVague;
using testing::TempDir;

// A picture for the runs below, as a PCX file: stripes that lean, so that
// every shift shows, and a palette whose one black entry (17) is not used
// by the picture, so the fill colour is 17. The palette's components are
// multiples of 4 and reach the DAC as exact 6-bit values.
struct TestPicture {
    static constexpr std::uint8_t kFill = 17;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(64000);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768);

    explicit TestPicture(const std::filesystem::path& path) {
        for (int i = 0; i < 64000; ++i)
            pixels[i] = std::uint8_t(18 + (i % 320 + 3 * (i / 320)) % 200);
        for (int i = 0; i < 256; ++i) {
            palette[3 * i] = std::uint8_t(i * 4);
            palette[3 * i + 1] = std::uint8_t(252 - i * 4);
            palette[3 * i + 2] = 128;
        }
        palette[3 * kFill] = palette[3 * kFill + 1] = palette[3 * kFill + 2] = 0;
        testing::PcxBuilder().EncodeImage(pixels, 320, 200).Palette(palette).Write(path);
    }

    void ExpectFramePng(const std::filesystem::path& png_path, int amplitude, int frequency,
                        int phase) const {
        SCOPED_TRACE(png_path.string());
        testing::PngImage png;
        ASSERT_TRUE(testing::ReadPng(png_path.string(), png));
        EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.bit_depth, 8);
        auto expected = testing::ReferenceFrame(
            pixels.data(), testing::ReferenceWaveTable(amplitude, frequency), phase, kFill);
        EXPECT_TRUE(png.pixels == expected) << "not the frame of amplitude " << amplitude
                                            << ", frequency " << frequency << ", phase " << phase;
        ASSERT_EQ(png.palette.size(), 768u);
        for (int i = 0; i < 768; ++i) {
            int v = palette[i] >> 2;
            ASSERT_EQ(png.palette[i], (v << 2) | (v >> 4)) << "component " << i;
        }
    }
};

TEST(HeadlessRun, SnapshotsShowTheFramesThatSettingsAndPhasesImply) {
    TempDir dir;
    TestPicture picture(dir / "stripes.pcx");
    auto run = RunVague({"--display=headless", "--keys=Enter,wait:9,snap,Right,wait:2,snap,Esc",
                         "--dump=" + (dir / "out").string(), (dir / "stripes.pcx").string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Enter leaves the start screen. wait:9 lets nine frames be shown: the
    // ninth has phase 8. Right is read in the next pass (phase 9, amplitude
    // 35); two refreshes later the frame of phase 10 is on the screen.
    EXPECT_EQ(ReadFile(dir / "out" / "000001.json"), "{\"mode\": 19, \"image\": \"000001.png\"}\n");
    picture.ExpectFramePng(dir / "out" / "000001.png", 30, 2, 8);
    EXPECT_EQ(ReadFile(dir / "out" / "000002.json"), "{\"mode\": 19, \"image\": \"000002.png\"}\n");
    picture.ExpectFramePng(dir / "out" / "000002.png", 35, 2, 10);
    // Esc: back in text mode, with a blank screen.
    std::string final_json = ReadFile(dir / "out" / "final.json");
    EXPECT_EQ(final_json.rfind("{\"mode\": 3, \"cursor\": [0, 0], ", 0), 0u) << final_json;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "000003.json"));
}

TEST(HeadlessRun, AUsedUpScriptEndsTheRunWith125AndAFinalSnapshot) {
    TempDir dir;
    TestPicture picture(dir / "stripes.pcx");
    struct Case {
        const char* keys;
        int last_phase;  // of the frame on the screen at the end; -1: the start screen
    };
    const Case cases[] = {
        {"--keys=Enter,wait:3", 2},
        {"--keys=wait:3", -1},  // the start screen lets three refreshes go by, then ends
        {"--keys=", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TempDir out;
        auto run = RunVague({"--display=headless", c.keys, "--dump=" + out.path().string(),
                             (dir / "stripes.pcx").string()});
        EXPECT_EQ(run.exit_code, 125);
        std::string final_json = ReadFile(out / "final.json");
        if (c.last_phase >= 0) {
            // Nothing of a picture is text: no echo, only the reason.
            EXPECT_EQ(run.err, "vague: key script ended\n");
            EXPECT_EQ(final_json, "{\"mode\": 19, \"image\": \"final.png\"}\n");
            picture.ExpectFramePng(out / "final.png", 30, 2, c.last_phase);
        } else {
            // The start screen is echoed, then the reason on the last line.
            EXPECT_NE(run.err.find("--- Pressez une touche :"), std::string::npos) << run.err;
            EXPECT_TRUE(run.err.ends_with("\nvague: key script ended\n")) << run.err;
            EXPECT_EQ(final_json.rfind("{\"mode\": 3, ", 0), 0u) << final_json;
            EXPECT_NE(final_json.find("--- Pressez une touche :"), std::string::npos);
        }
    }
}

TEST(HeadlessRun, ADumpFolderThatCannotBeMadeIsAnError) {
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    auto run = RunVague({"--display=headless", "--dump=" + (dir / "file" / "sub").string()});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("dump folder"), std::string::npos) << run.err;
}

// The host in-process, with a program that reads keys.
struct Headless {
    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<Machine> machine;
    rt::Runtime runtime{rt::RuntimeSettings{}};

    explicit Headless(const char* script, std::string dump_dir = "") {
        HeadlessSettings settings;
        settings.dump_dir = std::move(dump_dir);
        std::string error;
        EXPECT_TRUE(ParseKeyScript(script, settings.script, error)) << error;
        host = std::make_unique<HeadlessHost>(settings);
        machine = std::make_unique<Machine>(MachineSettings{}, *host);
        host->Attach(*machine);
        pc::Bind(machine.get());
        rt::Bind(&runtime);
    }
    ~Headless() {
        pc::Bind(nullptr);
        rt::Bind(nullptr);
    }
};

TEST(HeadlessHost, ABlockedReadLetsRefreshesGoByUntilTheWaitEnds) {
    Headless h("wait:5,Enter,wait:2,\"x\"");
    EXPECT_FALSE(keys::KeyPressed());
    EXPECT_EQ(h.host->NowDots(), 0u) << "a poll does not wait";
    EXPECT_EQ(keys::ReadKey(), 0x0D);
    EXPECT_EQ(h.host->NowDots(), 5 * timing::kDotsPerFrame);
    EXPECT_EQ(keys::ReadKey(), 'x');
    EXPECT_EQ(h.host->NowDots(), 7 * timing::kDotsPerFrame);
    try {
        keys::ReadKey();
        ADD_FAILURE() << "the read after the end of the script returned";
    } catch (const HostStop& stop) {
        EXPECT_EQ(stop.exit_code, 125);
        EXPECT_EQ(stop.message, "vague: key script ended");
    }
}

TEST(HeadlessHost, KeysWaitingInTheBufferKeepTheRunGoingAfterTheScriptEnds) {
    Headless h("Up,Down");
    EXPECT_TRUE(keys::KeyPressed());
    EXPECT_EQ(keys::ReadKey(), 0xC8);
    EXPECT_TRUE(keys::KeyPressed());
    EXPECT_EQ(keys::ReadKey(), 0xD0);
    EXPECT_THROW(keys::KeyPressed(), HostStop) << "a poll of the empty buffer ends the run";
}

TEST(HeadlessHost, ALinkPlantedInTheDumpFolderDuringTheRunIsNotFollowed) {
    TempDir dir, outside;
    std::ofstream(outside / "victim") << "keep me";
    std::string error;
    HeadlessSettings settings;
    settings.dump_dir = dir.path().string();
    int status = 0;
    ASSERT_NE(MakeHeadlessHost(settings, error, status), nullptr) << error;
    Headless h("snap,Esc", dir.path().string());
    std::filesystem::create_symlink(outside / "victim", dir / "000001.json");
    try {
        keys::KeyPressed();
        ADD_FAILURE() << "the snapshot over the link was written";
    } catch (const HostStop& stop) {
        EXPECT_EQ(stop.exit_code, 74);
        EXPECT_EQ(stop.message, "vague: cannot write " + (dir / "000001.json").string() +
                                    ": a file of that name already exists");
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(h.host->Finish(74), 74);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos)
        << "the failure is reported once, by the one who caught it";
    EXPECT_EQ(ReadFile(outside / "victim"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir / "final.json")) << "no snapshot after a failed one";
}

// Ctrl+C on a long headless run: it ends at the next keyboard call, the
// final snapshot is written, and the process ends by the signal.
void InterruptARun(const std::string& dump_dir) {
    Headless h("Enter,wait:1000000,Esc", dump_dir);
    std::raise(SIGINT);
    int code = 0;
    try {
        keys::ReadKey();
        keys::ReadKey();
    } catch (const HostStop& stop) {
        code = stop.exit_code;
    }
    std::exit(h.host->Finish(code) == 130 ? 3 : 4);
}

TEST(HeadlessHost, CtrlCEndsTheRunByTheSignalAfterTheFinalSnapshot) {
    TempDir dir;
    EXPECT_EXIT(InterruptARun(dir.path().string()), ::testing::KilledBySignal(SIGINT), "");
    std::string final_json = ReadFile(dir / "final.json");
    EXPECT_EQ(final_json.rfind("{\"mode\": 3, ", 0), 0u) << final_json;
}

// Ctrl+C while one keyboard call writes a long run of snapshots (snap
// tokens with no wait between them): the run ends at the next snapshot, not
// after the thousands still to come. The signal comes from a thread that
// wakes when the first file appears in the dump folder.
constexpr int kManySnaps = 3000;

void InterruptManySnapshots(const std::string& dump_dir) {
    std::string script = "Enter,wait:1";
    for (int i = 0; i < kManySnaps; ++i)
        script += ",snap";
    script += ",Esc";
    Headless h(script.c_str(), dump_dir);
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, dump_dir.c_str(), IN_CREATE) < 0)
        std::exit(5);
    std::thread interrupter([watch] {
        char events[4096];
        if (read(watch, events, sizeof events) > 0)
            std::raise(SIGINT);
    });
    int code = 0;
    try {
        keys::ReadKey();
        keys::ReadKey();
    } catch (const HostStop& stop) {
        code = stop.exit_code;
    }
    interrupter.join();
    std::exit(h.host->Finish(code) == 130 ? 3 : 4);
}

TEST(HeadlessHost, CtrlCEndsARunOfSnapshotsAtTheNextOne) {
    TempDir dir;
    EXPECT_EXIT(InterruptManySnapshots(dir.path().string()), ::testing::KilledBySignal(SIGINT), "");
    int numbered = 0;
    for (const std::string& name : FileNames(dir.path()))
        numbered += name != "final.json" && name.size() > 5 &&
                    name.compare(name.size() - 5, 5, ".json") == 0;
    EXPECT_GE(numbered, 1);
    EXPECT_LT(numbered, kManySnaps) << "every snapshot was written after the signal";
    EXPECT_TRUE(std::filesystem::exists(dir / "final.json"));
}

TEST(HeadlessRun, ARunThatFailsShowsItsLastTextScreenOnStandardError) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* in_err;  // nullptr: nothing on standard error
    };
    const Case cases[] = {
        {{"--display=headless", "--keys=Esc", (dir / "missing.pcx").string()},
         1,
         "\u2514> Fichier introuvable."},
        {{"--display=headless", "--keys=Enter,Esc",
          std::string(VAGUE_SOURCE_DIR) + "/examples/sample.pcx"},
         0,
         nullptr},
        {{"--display=headless", "--keys=", std::string(VAGUE_SOURCE_DIR) + "/examples/sample.pcx"},
         125,
         "--- Pressez une touche :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto run = RunVague(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        if (c.in_err == nullptr) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.in_err), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "no colours into a file";
        }
    }
}

// With no display and no terminal the automatic choice is headless, which
// needs its input from the command line.
TEST(HeadlessRun, AnAutomaticHeadlessRunWithoutKeysOrDumpSaysWhatItNeeds) {
    struct Unset {
        std::string name, value;
        bool had;
        explicit Unset(const char* n) : name(n) {
            const char* v = std::getenv(n);
            had = v != nullptr;
            value = v ? v : "";
            ::unsetenv(n);
        }
        ~Unset() {
            if (had)
                ::setenv(name.c_str(), value.c_str(), 1);
        }
    } x11("DISPLAY"), wayland("WAYLAND_DISPLAY");
    const std::string sample = std::string(VAGUE_SOURCE_DIR) + "/examples/sample.pcx";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{sample}, std::vector<std::string>{}}) {
        SCOPED_TRACE(args.size());
        auto run = RunVague(args);
        EXPECT_EQ(run.exit_code, 69);
        EXPECT_EQ(run.err,
                  "vague: no display and no terminal: give --keys=SCRIPT (and --dump=DIR) to run "
                  "headless, see --help\n");
    }
    EXPECT_EQ(RunVague({"--keys=Enter,Esc", sample}).exit_code, 0) << "a script is enough";
}

}  // namespace
}  // namespace vague::host
