#include "host/headless/headless.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/snapshot.h"

namespace vague::host {

namespace {
// sysexits.h: an output file could not be written.
constexpr int kExitIoError = 74;
}  // namespace

HeadlessHost::HeadlessHost(HeadlessSettings settings)
    : settings_(std::move(settings)), player_(settings_.script) {
    if (settings_.real_clock)
        real_clock_.emplace();
}

std::uint64_t HeadlessHost::NowDots() {
    return real_clock_ ? real_clock_->NowDots() : now_dots_;
}

void HeadlessHost::WaitUntil(std::uint64_t dots) {
    if (real_clock_)
        real_clock_->WaitUntil(dots);
    else if (dots > now_dots_)
        now_dots_ = dots;
}

void HeadlessHost::KeyboardService(bool wait_for_key) {
    Keyboard& keyboard = machine_->keyboard();
    for (;;) {
        std::uint64_t refresh = timing::RefreshIndex(NowDots());
        player_.Take(keyboard, refresh, [this] {
            char name[16];
            std::snprintf(name, sizeof name, "%03d", ++snapshots_);
            Snap(name);
        });
        if (!keyboard.empty())
            return;
        if (player_.Finished(refresh))
            throw HostStop{125, "vague: key script ended"};
        if (!wait_for_key)
            return;
        // A read with an empty buffer: let refreshes go by until the wait
        // that holds the next key back has ended.
        std::uint64_t until = player_.HeldUntil(refresh).value_or(refresh + 1);
        WaitUntil(until * timing::kDotsPerFrame);
    }
}

void HeadlessHost::Attach(Machine& machine) {
    machine_ = &machine;
}

void HeadlessHost::Snap(const std::string& name) {
    if (settings_.dump_dir.empty() || machine_ == nullptr)
        return;
    std::string error;
    if (!WriteSnapshot(*machine_, settings_.dump_dir, name, error))
        throw HostStop{kExitIoError, "vague: " + error};
}

int HeadlessHost::Finish(int exit_code) {
    try {
        Snap("final");
    } catch (const HostStop& stop) {
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        return stop.exit_code;
    }
    return exit_code;
}

std::unique_ptr<Host> MakeHeadlessHost(HeadlessSettings settings, std::string& error) {
    if (!settings.dump_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(settings.dump_dir, ec);
        if (!std::filesystem::is_directory(settings.dump_dir)) {
            error = "cannot make the dump folder " + settings.dump_dir +
                    (ec ? ": " + ec.message() : std::string());
            return nullptr;
        }
    }
    return std::make_unique<HeadlessHost>(std::move(settings));
}

}  // namespace vague::host
