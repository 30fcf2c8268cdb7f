// The run loop that the window, the terminal and the page share, on a fake
// clock and a backend that records what the loop asks of it: the display
// is taken only when the program waits for a key with an empty buffer or
// shows graphics, the loop sleeps until the script's next keystroke instead
// of spinning, a script wait of centuries leaves the user's keys working,
// and an end signal ends the run.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "host/core/run_loop.h"
#include "host/core/signals.h"
#include "platform/machine.h"

namespace vague::host {
namespace {

std::uint64_t fake_now_ns = 0;
std::uint64_t FakeNow() {
    return fake_now_ns;
}

struct Record {
    int opens = 0;
    int sleeps = 0;
    std::vector<std::uint64_t> presented;  // refreshes
    // The user types `user_key` once the run reaches `user_key_at_ns`.
    std::uint64_t user_key_at_ns = kNeverNs;
    Keystroke user_key{0x1E, 'a'};
};

class FakeBackend final : public Backend {
  public:
    explicit FakeBackend(Record& record) : record_(record) {}
    void Attach(Machine& machine, const RealClock& clock) override {
        machine_ = &machine;
        clock_ = &clock;
    }
    void Open() override { ++record_.opens; }
    void Poll(std::uint64_t now_ns) override {
        if (now_ns >= record_.user_key_at_ns) {
            machine_->keyboard().Push(record_.user_key);
            record_.user_key_at_ns = kNeverNs;
        }
    }
    void Present(std::uint64_t refresh, std::uint64_t) override {
        record_.presented.push_back(refresh);
    }
    std::optional<std::uint64_t> NextWakeNs(std::uint64_t) override { return std::nullopt; }
    // Sleeps exactly until the wake or the user's key, whichever is first;
    // a wake without end and no key to come is a hang.
    void SleepUntil(std::uint64_t wake_ns) override {
        if (++record_.sleeps > 10'000)
            throw std::runtime_error("the loop spins");
        std::uint64_t until = std::min(wake_ns, record_.user_key_at_ns);
        if (until == kNeverNs)
            throw std::runtime_error("the loop sleeps for ever");
        std::uint64_t real = clock_->RealNs();
        if (until > real)
            fake_now_ns += until - real;
    }

  private:
    Record& record_;
    Machine* machine_ = nullptr;
    const RealClock* clock_ = nullptr;
};

struct Loop {
    explicit Loop(const char* script, bool end_signals = false) {
        fake_now_ns = 1'000'000'000;
        RunLoopSettings settings;
        std::string error;
        EXPECT_TRUE(ParseKeyScript(script, settings.script, error)) << error;
        settings.end_signals = end_signals;
        settings.exit_echo = false;
        settings.now = FakeNow;
        host = std::make_unique<RunLoopHost>(std::make_unique<FakeBackend>(record), settings);
        machine = std::make_unique<Machine>(MachineSettings{}, *host);
        host->Attach(*machine);
    }
    std::uint64_t Refresh() { return timing::RefreshIndex(host->NowDots()); }

    Record record;
    std::unique_ptr<RunLoopHost> host;
    std::unique_ptr<Machine> machine;
};

const std::uint64_t kRefreshNs = timing::DotsToNanoseconds(timing::kDotsPerFrame);

TEST(RunLoop, KeyWaitsSleepUntilTheScriptTypesAndOpenTheDisplayOnlyWhenTheProgramMustWait) {
    struct Case {
        const char* name;
        const char* script;
        std::uint64_t user_key_at_ns;  // since the start; kNeverNs: none
        int opens;
        std::uint64_t refresh_at_least, refresh_below;
        std::uint8_t character;
    };
    const Case cases[] = {
        {"a key ready at once: nothing opened, no time passes", "\"x\"", kNeverNs, 0, 0, 1, 'x'},
        {"the script waits 3 refreshes", "wait:3,\"x\"", kNeverNs, 1, 3, 4, 'x'},
        {"the script waits for ever: the user's key comes", "wait:999999999999,\"x\"",
         5 * kRefreshNs, 1, 5, 6, 'a'},
        {"no script: the user's key", "", 2 * kRefreshNs, 1, 2, 3, 'a'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop(c.script);
        if (c.user_key_at_ns != kNeverNs)
            loop.record.user_key_at_ns = c.user_key_at_ns;
        loop.host->KeyboardService(true);
        ASSERT_FALSE(loop.machine->keyboard().empty());
        EXPECT_EQ(loop.machine->keyboard().Read().character, c.character);
        EXPECT_EQ(loop.record.opens, c.opens);
        EXPECT_GE(loop.Refresh(), c.refresh_at_least);
        EXPECT_LT(loop.Refresh(), c.refresh_below);
        // It slept towards the key, at most a few times, never in a spin.
        EXPECT_LE(loop.record.sleeps, 3);
    }
}

TEST(RunLoop, ATimedWaitReachesItsTimeAndOpensTheDisplayOnlyForGraphics) {
    for (bool graphics : {false, true}) {
        SCOPED_TRACE(graphics ? "mode 13h" : "text mode");
        Loop loop("");
        if (graphics)
            loop.machine->vga().SetMode(0x13);
        std::uint64_t until = 10 * timing::kDotsPerFrame + 5;
        loop.host->WaitUntil(until);
        EXPECT_GE(loop.host->NowDots(), until);
        EXPECT_EQ(loop.record.opens, graphics ? 1 : 0);
        // Frames were offered while it waited, none after the time was up.
        ASSERT_FALSE(loop.record.presented.empty());
        EXPECT_LT(loop.record.presented.back(), 10u);
    }
}

TEST(RunLoop, AnEndSignalEndsAKeyWaitWith128PlusTheSignal) {
    Loop loop("wait:100,\"x\"", true);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    try {
        loop.host->KeyboardService(true);
        ADD_FAILURE() << "the run went on";
    } catch (const HostStop& stop) {
        EXPECT_EQ(stop.exit_code, 128 + SIGTERM);
    }
    signals::ClearPendingForTest();
}

}  // namespace
}  // namespace vague::host
