// Fuzz target: any bytes as a PCX file, through the probe and the load.
//
// The bytes are written to a file in a private temporary directory (the
// reader opens files by name, as the program does), then ReadPcxSize and
// LoadPcx run on it: LoadPcx into a 64000-byte screen image (with plenty of
// free memory, and with a small read buffer), and, when the probe gave a
// size, into a buffer of exactly width x height bytes, so that
// any write past the end is caught by AddressSanitizer. Fatal reports and
// run-time errors end a run through rt::Halt, which is caught here: they are
// the reader's answers, not findings.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "console/textscr.h"
#include "errors/errors.h"
#include "image/bufread.h"
#include "image/files.h"
#include "image/pcx.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace {

using namespace vague;

class FuzzHost : public MachineHost {
  public:
    std::uint64_t NowDots() override { return now_; }
    void WaitUntil(std::uint64_t dots) override { now_ = dots > now_ ? dots : now_; }
    void KeyboardService(bool) override {}

  private:
    std::uint64_t now_ = 0;
};

struct Fixture {
    FuzzHost host;
    Machine machine{MachineSettings{}, host};
    std::string dir;
    std::string path;
    int fd = -1;

    Fixture() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vague-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        dir = pattern;
        path = dir + "/input.pcx";
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            std::abort();
    }
    ~Fixture() {
        ::close(fd);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void Store(const std::uint8_t* data, std::size_t size) const {
        if (::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)))
            std::abort();
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// One run of the program's modules: a fresh runtime, the modules reset.
template <typename F>
void RunOnce(F&& body, std::uint32_t free_bytes = 560000) {
    Fixture& f = TheFixture();
    rt::RuntimeSettings settings;
    settings.free_bytes = free_bytes;
    settings.output.sink = [](std::string_view) {};
    rt::Runtime runtime(std::move(settings));
    pc::Bind(&f.machine);
    rt::Bind(&runtime);
    textscr::Reset();
    errors::Reset();
    files::Reset();
    bufread::Reset();
    pcx::Reset();
    textscr::Init();
    errors::Init();
    try {
        body();
    } catch (const rt::Halt&) {
    }
    // The file variable closes its handle here; the runtime releases the
    // blocks a halt left behind.
    bufread::Reset();
    rt::Bind(nullptr);
    pc::Bind(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = TheFixture();
    f.Store(data, size);
    const PString name(f.path);

    std::uint16_t width = 0, height = 0;
    std::uint8_t bits = 0;
    RunOnce([&] { pcx::ReadPcxSize(name, width, height, bits); });

    auto screen = std::make_unique<std::uint8_t[]>(64000);
    RunOnce([&] { pcx::LoadPcx({screen.get(), 64000}, name); });
    // Again with little free memory: a read buffer of 256 to 767 bytes, so
    // that even small inputs take many fills and codes fall across them.
    RunOnce([&] { pcx::LoadPcx({screen.get(), 64000}, name); }, 256 + std::uint32_t(size % 512));

    std::size_t exact = std::size_t(width) * height;
    if (exact > 0 && exact <= (std::size_t(1) << 22)) {
        auto image = std::make_unique<std::uint8_t[]>(exact);
        RunOnce([&] { pcx::LoadPcx({image.get(), exact}, name); });
    }
    return 0;
}
