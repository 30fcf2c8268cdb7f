// The headless host: key scripts typed as the program asks for keys, the
// virtual clock, snapshots, and the end of a run when the script is used up.
#include "host/headless.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/startup.h"
#include "console/keys.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "support/png_read.h"
#include "support/run_vague.h"
#include "support/temp_dir.h"
#include "support/wave_reference.h"

namespace vague::host {
namespace {

using testing::RunVague;
using testing::TempDir;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The frame of the development picture for these settings, as its PNG's
// palette indexes should be.
std::vector<std::uint8_t> DevelopmentFrame(int amplitude, int frequency, int phase) {
    std::vector<std::uint8_t> picture(64000);
    app::DrawDevelopmentPicture(picture.data());
    return testing::ReferenceFrame(picture.data(),
                                   testing::ReferenceWaveTable(amplitude, frequency), phase, 0);
}

void ExpectFramePng(const std::filesystem::path& path, int amplitude, int frequency, int phase) {
    SCOPED_TRACE(path.string());
    testing::PngImage png;
    ASSERT_TRUE(testing::ReadPng(path.string(), png));
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_TRUE(png.pixels == DevelopmentFrame(amplitude, frequency, phase))
        << "not the frame of amplitude " << amplitude << ", frequency " << frequency << ", phase "
        << phase;
    auto dac = app::DevelopmentPalette();
    ASSERT_EQ(png.palette.size(), 768u);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(png.palette[i], (dac[i] << 2) | (dac[i] >> 4)) << "component " << i;
}

TEST(HeadlessRun, SnapshotsShowTheFramesThatSettingsAndPhasesImply) {
    TempDir dir;
    auto run = RunVague({"--display=headless", "--keys=wait:9,snap,Right,wait:2,snap,Esc",
                         "--dump=" + (dir / "out").string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // wait:9 lets nine frames be shown: the ninth has phase 8. Right is
    // read in the next pass (phase 9, amplitude 35); two refreshes later the
    // frame of phase 10 is on the screen.
    EXPECT_EQ(ReadFile(dir / "out" / "001.json"), "{\"mode\": 19, \"image\": \"001.png\"}\n");
    ExpectFramePng(dir / "out" / "001.png", 30, 2, 8);
    EXPECT_EQ(ReadFile(dir / "out" / "002.json"), "{\"mode\": 19, \"image\": \"002.png\"}\n");
    ExpectFramePng(dir / "out" / "002.png", 35, 2, 10);
    // Esc: back in text mode, with a blank screen.
    std::string final_json = ReadFile(dir / "out" / "final.json");
    EXPECT_EQ(final_json.rfind("{\"mode\": 3, \"cursor\": [0, 0], ", 0), 0u) << final_json;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "003.json"));
}

TEST(HeadlessRun, AUsedUpScriptEndsTheRunWith125AndAFinalSnapshot) {
    struct Case {
        const char* keys;
        int last_phase;  // of the frame on the screen at the end
    };
    const Case cases[] = {
        {"--keys=wait:3", 2}, {"--keys=", -1},  // ends at the first poll, before any frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TempDir dir;
        auto run = RunVague({"--display=headless", c.keys, "--dump=" + dir.path().string()});
        EXPECT_EQ(run.exit_code, 125);
        EXPECT_EQ(run.err, "vague: key script ended\n");
        EXPECT_EQ(ReadFile(dir / "final.json"), "{\"mode\": 19, \"image\": \"final.png\"}\n");
        if (c.last_phase >= 0) {
            ExpectFramePng(dir / "final.png", 30, 2, c.last_phase);
        } else {
            testing::PngImage png;
            ASSERT_TRUE(testing::ReadPng((dir / "final.png").string(), png));
            EXPECT_TRUE(png.pixels == std::vector<std::uint8_t>(64000, 0)) << "a cleared mode 13h";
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

    explicit Headless(const char* script) {
        HeadlessSettings settings;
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

}  // namespace
}  // namespace vague::host
