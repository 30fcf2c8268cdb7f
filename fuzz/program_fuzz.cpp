// Fuzz target: the whole program on the headless host, in-process.
//
// An input is four bytes of settings and a key script:
//   bytes 0-2  the free memory, little-endian, taken modulo 655361 (as
//              --memory=N, which allows 0 to 655360)
//   byte 3     bits 0-2: the VESA BIOS version (none, 1.0 ... 3.0, as --vbe=);
//              bits 3-4: the picture named on the command line (none, so
//              that the program asks for it and the script types it, or one
//              of three below); bit 5: the program's output goes to the
//              screen (as on a console) rather than to a file; bit 6:
//              snapshots and final.json are written (--dump=)
//   the rest   the --keys script
// The settings become a command line that ParseCommandLine reads, and the run
// is set up as the entry sets it up. A script that does not parse is no run.
//
// The pictures sit in a private temporary folder, which becomes the current
// directory of the process (so give the fuzzer absolute paths): a.pcx is a 320x200 picture of our
// own making, s.pcx the example picture of the source tree, b.pcx a 16x8 one that the program
// refuses. A run ends with a halt (the program's exit), or a HostStop (the
// script is used up); both are answers, not findings.
//
// Bound on the work per input: each time the virtual clock moves forward
// counts, and after kMaxClockSteps the harness stops the run as the end of
// the script would. A wait of N refreshes jumps the clock at once while the
// program waits for a key, but costs N frames of animation; the bound keeps
// an input to a fraction of a second. Calls that do not move the clock are
// not counted, so a host that stops moving time still hangs here, as it
// would in a real run, and the fuzzer reports the timeout.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/headless/headless.h"
#include "host/pixels/console_font.h"
#include "launch/cli.h"
#include "launch/run.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "support/pcx_builder.h"
#include "support/temp_dir.h"

namespace {

using namespace vague;

constexpr int kMaxClockSteps = 400;

class BoundedHost : public host::HeadlessHost {
  public:
    using HeadlessHost::HeadlessHost;
    void WaitUntil(std::uint64_t dots) override {
        if (dots > NowDots() && ++steps_ > kMaxClockSteps)
            throw host::HostStop{125, ""};
        HeadlessHost::WaitUntil(dots);
    }

  private:
    int steps_ = 0;
};

struct Folder {
    testing::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    std::optional<host::Cp437Font> rom_font;

    Folder() {
        std::vector<std::uint8_t> pixels(64000);
        for (int i = 0; i < 64000; ++i)
            pixels[i] = std::uint8_t(18 + (i % 320 + 3 * (i / 320)) % 200);
        testing::PcxBuilder()
            .EncodeImage(pixels, 320, 200)
            .Palette(testing::PcxBuilder::RampPalette())
            .Write(dir / "a.pcx");
        std::error_code ec;
        std::filesystem::copy_file(VAGUE_SOURCE_DIR "/examples/sample.pcx", dir / "s.pcx", ec);
        std::vector<std::uint8_t> small(16 * 8, 7);
        testing::PcxBuilder(16, 8)
            .EncodeImage(small, 16, 8)
            .Palette(testing::PcxBuilder::RampPalette())
            .Write(dir / "b.pcx");
        if (::chdir(dir.c_str()) != 0)
            std::abort();
        // The ROM font is read from the system once, not at every run.
        std::string error;
        rom_font = host::LoadRomFont8(host::ConsoleFontDirs(), error);
    }
    ~Folder() {
        // Out of the folder before TempDir removes it.
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    }
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    Folder& folder = TheFolder();
    std::uint32_t memory = (data[0] | data[1] << 8 | data[2] << 16) % 655361;
    std::uint8_t flags = data[3];
    static const char* const kVbe[] = {"none", "1.0", "1.1", "1.2", "2.0", "3.0", "3.0", "none"};
    static const char* const kPicture[] = {nullptr, "a.pcx", "s.pcx", "b.pcx"};
    std::string script(reinterpret_cast<const char*>(data + 4), size - 4);
    if (script.find('\0') != std::string::npos)
        return 0;  // no command line holds a NUL

    std::vector<std::string> args = {"vague", "--display=headless",
                                     "--memory=" + std::to_string(memory),
                                     std::string("--vbe=") + kVbe[flags & 7], "--keys=" + script};
    std::filesystem::path dump = folder.dir / "out";
    if (flags & 0x40)
        args.push_back("--dump=" + dump.string());
    if (const char* picture = kPicture[(flags >> 3) & 3])
        args.push_back(picture);
    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    launch::ParseResult parsed = launch::ParseCommandLine(int(args.size()), argv.data());
    if (!parsed.error.empty())
        return 0;
    const launch::Options& options = parsed.options;

    rt::RuntimeSettings runtime_settings;
    runtime_settings.free_bytes = options.machine.memory_bytes;
    for (const std::string& arg : options.program_args)
        runtime_settings.params.push_back(*cp437::FromUtf8(arg));
    runtime_settings.output.to_screen = (flags & 0x20) != 0;
    runtime_settings.output.sink = [](std::string_view) {};

    host::HeadlessSettings settings;
    settings.script = options.keys.value_or(host::KeyScript{});
    settings.dump_dir = options.dump_dir.value_or("");
    if (!settings.dump_dir.empty())
        std::filesystem::create_directories(settings.dump_dir);
    BoundedHost host(std::move(settings));
    Machine machine(options.machine, host);
    if (folder.rom_font)
        std::memcpy(machine.At(mem::kFont8), folder.rom_font->glyphs.data(), 256 * 8);
    rt::Runtime runtime(std::move(runtime_settings));
    int code = 0;
    {
        launch::BoundRun bound(machine, runtime);
        host.Attach(machine);
        try {
            app::RunProgram();
        } catch (const rt::Halt& halt) {
            code = halt.code;
        } catch (const host::HostStop& stop) {
            code = stop.exit_code;
        }
        host.Finish(code);
    }
    // VAGUE_FUZZ_TRACE=1 tells how each run ended, to check what the seeds reach.
    if (std::getenv("VAGUE_FUZZ_TRACE") != nullptr)
        std::fprintf(stderr, "program_fuzz: exit code %d\n", code);
    if (options.dump_dir) {
        std::error_code ignored;
        std::filesystem::remove_all(dump, ignored);
    }
    return 0;
}
