// Fuzz target: any bytes as a --keys script, parsed and, when it parses,
// played into a BIOS keyboard buffer the way the headless host plays it.
//
// The player is driven refresh by refresh, jumping over each wait, and the
// program side takes one keystroke from the buffer at every step, so a full
// buffer holds keys back as it does in a run. What comes out is checked
// against the tokens: every key token arrives once and in order, every snap
// token is called once, and the script finishes within a bounded number of
// steps (a player that stops taking tokens would loop forever in a run).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/key_script.h"
#include "platform/machine.h"

namespace {

using namespace vague;

class NullHost : public MachineHost {
  public:
    std::uint64_t NowDots() override { return 0; }
    void WaitUntil(std::uint64_t) override {}
    void KeyboardService(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    host::KeyScript script;
    std::string error;
    if (!host::ParseKeyScript(text, script, error)) {
        if (error.empty())
            std::abort();  // a refused script always says why
        return 0;
    }

    std::vector<Keystroke> expected;
    std::size_t snaps_expected = 0;
    for (const host::KeyToken& token : script.tokens) {
        if (token.kind == host::KeyToken::Kind::kKey)
            expected.push_back(token.key);
        else if (token.kind == host::KeyToken::Kind::kSnap)
            ++snaps_expected;
    }

    static NullHost null_host;
    static Machine machine(MachineSettings{}, null_host);
    Keyboard keyboard(machine);
    host::KeyScriptPlayer player(script);
    std::vector<Keystroke> typed;
    std::size_t snaps = 0;
    std::uint64_t refresh = 0;
    // Each step either takes a token, removes a key or ends a wait.
    const std::size_t max_steps = 4 * script.tokens.size() + 16;
    std::size_t steps = 0;
    while (!player.Finished(refresh) || !keyboard.empty()) {
        if (++steps > max_steps)
            std::abort();
        player.Take(keyboard, refresh, [&] { ++snaps; });
        if (!keyboard.empty()) {
            typed.push_back(keyboard.Read());
            continue;
        }
        std::optional<std::uint64_t> until = player.HeldUntil(refresh);
        if (until) {
            if (*until <= refresh)
                std::abort();
            refresh = *until;
        }
    }
    if (typed != expected || snaps != snaps_expected)
        std::abort();
    return 0;
}
