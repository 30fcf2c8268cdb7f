#include "host/headless/headless.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/exit_status.h"
#include "host/core/exit_echo.h"
#include "host/core/signals.h"
#include "host/headless/snapshot.h"

namespace vague::host {

HeadlessHost::HeadlessHost(HeadlessSettings settings)
    : settings_(std::move(settings)), player_(settings_.script) {
    if (settings_.real_clock)
        real_clock_.emplace();
}

HeadlessHost::~HeadlessHost() {
    signals::Restore();
}

std::uint64_t HeadlessHost::NowDots() {
    return real_clock_ ? real_clock_->NowDots() : now_dots_;
}

void HeadlessHost::WaitUntil(std::uint64_t dots) {
    signals::CheckPending();
    if (real_clock_)
        real_clock_->WaitUntil(dots);
    else if (dots > now_dots_)
        now_dots_ = dots;
    signals::CheckPending();
}

void HeadlessHost::KeyboardService(bool wait_for_key) {
    Keyboard& keyboard = machine_->keyboard();
    for (;;) {
        signals::CheckPending();
        std::uint64_t refresh = timing::RefreshIndex(NowDots());
        // A script may hold thousands of snaps with no wait between them,
        // all taken in this one call: an end signal is seen before each.
        player_.Take(keyboard, refresh, [this] {
            signals::CheckPending();
            Snap(NumberedSnapshotName(++snapshots_));
        });
        if (!keyboard.empty())
            return;
        if (player_.Finished(refresh))
            throw HostStop{exit_status::kScriptEnded, "vague: key script ended"};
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
    signals::Install();
}

void HeadlessHost::Snap(const std::string& name) {
    if (settings_.dump_dir.empty() || machine_ == nullptr || snapshot_failed_)
        return;
    std::string error;
    if (!WriteSnapshot(*machine_, settings_.dump_dir, name, error)) {
        snapshot_failed_ = true;
        throw HostStop{exit_status::kIoError, "vague: " + error};
    }
}

int HeadlessHost::Finish(int exit_code) {
    std::string final_error;
    try {
        Snap("final");
    } catch (const HostStop& stop) {
        // The snapshots asked for are missing: that outweighs the status
        // the program ended with.
        final_error = stop.message;
        exit_code = stop.exit_code;
    }
    // Nobody saw the screen: a run that did not end well shows on standard
    // error what was last on it (a report such as "Fichier introuvable").
    if (exit_code != 0 && machine_ != nullptr) {
        std::string echo = RenderExitEcho(*machine_, isatty(STDERR_FILENO) != 0);
        std::fwrite(echo.data(), 1, echo.size(), stderr);
    }
    if (!final_error.empty())
        std::fprintf(stderr, "%s\n", final_error.c_str());
    std::fflush(stderr);
    signals::RaisePending();
    return exit_code;
}

std::unique_ptr<Host> MakeHeadlessHost(HeadlessSettings settings, std::string& error,
                                       int& exit_code) {
    if (!settings.dump_dir.empty()) {
        const std::string& dir = settings.dump_dir;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (!std::filesystem::is_directory(dir)) {
            error =
                "cannot make the dump folder " + dir + (ec ? ": " + ec.message() : std::string());
            exit_code = exit_status::kCannotCreate;
            return nullptr;
        }
        std::string found;
        if (FindSnapshotFile(dir, found)) {
            error = "the dump folder " + dir + " holds snapshots of another run (" + found +
                    "): give an empty or new folder";
            exit_code = exit_status::kCannotCreate;
            return nullptr;
        }
    }
    return std::make_unique<HeadlessHost>(std::move(settings));
}

}  // namespace vague::host
