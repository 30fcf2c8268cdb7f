#include "record/recorder.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>

#include "common/exit_status.h"
#include "host/core/signals.h"
#include "host/core/video_view.h"
#include "record/fit.h"

namespace vague::record {

namespace {

struct Item {
    FramePtr frame;
    std::uint64_t refreshes = 0;
};

// At most this many pictures wait for the encoder on the virtual clock.
constexpr std::size_t kShortQueue = 8;

// Blocks the end signals in this thread while it lives, when `hold`; the
// mask it found comes back when it ends, and with it any signal held.
class EndSignalsHeld {
  public:
    explicit EndSignalsHeld(bool hold) : held_(hold) {
        if (!held_)
            return;
        sigset_t end;
        sigemptyset(&end);
        host::signals::AddTo(end);
        pthread_sigmask(SIG_BLOCK, &end, &before_);
    }
    ~EndSignalsHeld() {
        if (held_)
            pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    EndSignalsHeld(const EndSignalsHeld&) = delete;
    EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

  private:
    bool held_;
    sigset_t before_;
};

class RecordingHost : public host::Host {
  public:
    RecordingHost(std::unique_ptr<host::Host> inner, std::unique_ptr<Encoder> encoder,
                  const RecorderSettings& settings)
        : inner_(std::move(inner)), encoder_(std::move(encoder)), settings_(settings) {
        worker_ = std::thread([this] { Work(); });
    }
    // After Finish the thread is joined and encoder_ is null, so nothing is left to do; without
    // Finish the recording is dropped.
    ~RecordingHost() override {
        StopWorker();
        if (encoder_)
            encoder_->Abort();
    }

    std::uint64_t NowDots() override { return inner_->NowDots(); }

    void WaitUntil(std::uint64_t dots) override {
        Capture();
        inner_->WaitUntil(dots);
        Capture();
    }

    void KeyboardService(bool wait_for_key) override {
        Capture();
        std::size_t before = machine_ ? machine_->keyboard().size() : 0;
        inner_->KeyboardService(wait_for_key);
        if (machine_ != nullptr) {
            std::size_t after = machine_->keyboard().size();
            if (after > before)
                keys_typed_ += after - before;
            // The poll of the animation that finds the buffer empty once
            // every key of the loop was typed draws the first frame with
            // the final settings; it waits for the next refresh to begin
            // and then copies the frame, which the refresh after that one
            // shows first.
            if (settings_.loop && !armed_ && keys_typed_ >= settings_.loop_keys &&
                machine_->keyboard().empty() && !wait_for_key &&
                host::VideoView(*machine_).graphics()) {
                armed_ = true;
                // A poll during refresh 100 gives 102. Since armed_ is set, later polls leave the
                // start where it is.
                loop_start_ = timing::RefreshIndex(inner_->NowDots()) + 2;
            }
        }
        Capture();
    }

    void Attach(Machine& machine) override {
        machine_ = &machine;
        inner_->Attach(machine);
        // Counting starts at the refresh now running, so the time before the machine was attached
        // is not credited to the first picture.
        next_refresh_ = timing::RefreshIndex(inner_->NowDots());
    }

    int Finish(int exit_code) override {
        FinishRecording(exit_code);
        return inner_->Finish(exit_code);
    }

  private:
    void FinishRecording(int& exit_code) {
        // A run that showed nothing but one colour keeps what it showed.
        if (held_refreshes_ > 0 && !reported_) {
            std::lock_guard lock(mutex_);
            recorded_ += held_refreshes_;
            queue_.push_back({last_, held_refreshes_});
            held_refreshes_ = 0;
            ready_.notify_one();
        }
        // After an end signal ffmpeg has less than a second left to finish
        // its file before it is stopped. A second signal meanwhile (Ctrl+C
        // pressed twice) would end the process at once, leaving ffmpeg
        // running and its temporary file behind: it waits for that second.
        EndSignalsHeld held(host::signals::Pending() != 0 &&
                            !InfoOf(settings_.encoder.format).tool.empty());
        StopWorker();
        std::string error;
        int error_code = 0;
        {
            std::lock_guard lock(mutex_);
            if (failed_) {
                error = failure_.message;
                error_code = failure_.exit_code;
            }
        }
        // A run that never showed the picture (a missing file, Esc on the
        // start screen) leaves no empty animation behind, and no file it
        // would have replaced is touched.
        bool nothing = error.empty() && recorded_ == 0;
        if (nothing) {
            encoder_->Abort();
            std::fprintf(
                stderr, "vague: %s not written: the picture was never shown\n",
                settings_.encoder.path == "-" ? "the recording" : settings_.encoder.path.c_str());
        }
        if (error.empty() && !nothing) {
            try {
                encoder_->Finish();
            } catch (const RecordError& e) {
                error = e.message;
                error_code = e.exit_code;
            }
        }
        std::string note;
        if (!error.empty())
            encoder_->Abort();
        else if (!nothing)
            note = encoder_->Note();
        ShowProgress(true);
        if (!note.empty())
            std::fprintf(stderr, "vague: %s: %s\n", settings_.encoder.path.c_str(), note.c_str());
        // A failure already reported by the HostStop that ended the run is
        // not printed twice.
        if (!error.empty() && !reported_)
            std::fprintf(stderr, "vague: %s\n", error.c_str());
        std::fflush(stderr);
        encoder_.reset();
        if (!error.empty())
            exit_code = error_code;
    }

    // Records the refreshes that began since the last look.
    void Capture() {
        if (failed_flag_.load(std::memory_order_relaxed) && !reported_) {
            std::lock_guard lock(mutex_);
            reported_ = true;
            throw host::HostStop{failure_.exit_code, "vague: " + failure_.message};
        }
        if (machine_ == nullptr)
            return;
        std::uint64_t now = timing::RefreshIndex(inner_->NowDots());
        if (now < next_refresh_)
            return;
        std::uint64_t first = next_refresh_;
        std::uint64_t last = now;
        next_refresh_ = now + 1;
        host::VideoView view(*machine_);
        if (!view.graphics() || reported_)
            return;
        if (settings_.loop) {
            if (!armed_ || last < loop_start_)
                return;
            first = std::max(first, loop_start_);
            last = std::min(last, loop_start_ + settings_.loop_refreshes - 1);
        }
        std::uint64_t refreshes = last - first + 1;
        const std::uint64_t limit = Length();
        if (limit > 0)
            refreshes = std::min(refreshes, limit - recorded_);
        Push(view, refreshes);
        ShowProgress(false);
        if (limit > 0 && recorded_ >= limit)
            throw host::HostStop{0, ""};
    }

    // The refreshes the recording holds when it is complete (0: the whole run).
    std::uint64_t Length() const {
        return settings_.loop ? settings_.loop_refreshes : settings_.duration_refreshes;
    }

    void Push(const host::VideoView& view, std::uint64_t refreshes) {
        if (!last_ || !view.Shows(*last_)) {
            auto frame = std::make_shared<Frame>();
            view.Capture(*frame);
            last_ = std::move(frame);
        }
        if (!settings_.loop && !started_) {
            const auto& p = last_->pixels;
            if (std::all_of(p.begin(), p.end(), [&](std::uint8_t v) { return v == p[0]; })) {
                // Not yet the picture: kept aside in case it never comes.
                held_refreshes_ += refreshes;
                return;
            }
            started_ = true;
            held_refreshes_ = 0;
        }
        Enqueue(refreshes);
    }

    void Enqueue(std::uint64_t refreshes) {
        std::unique_lock lock(mutex_);
        // An encoder that stalls (ffmpeg no longer reading) holds the run
        // here: an end signal still ends it, and Finish then gives the
        // encoder its last moment.
        if (settings_.wait_for_encoder) {
            while (!drained_.wait_for(lock, std::chrono::milliseconds(50),
                                      [this] { return queue_.size() < kShortQueue || failed_; }))
                host::signals::CheckPending();
        }
        recorded_ += refreshes;
        queue_.push_back({last_, refreshes});
        ready_.notify_one();
    }

    void Work() {
        // The end signals go to the thread that runs the program, never to
        // this one (nor to the compression jobs it starts); blocked for the
        // thread's whole life, as one let in when it ends would be taken here.
        sigset_t end;
        sigemptyset(&end);
        host::signals::AddTo(end);
        pthread_sigmask(SIG_BLOCK, &end, nullptr);
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (queue_.empty())
                return;
            Item item = std::move(queue_.front());
            queue_.pop_front();
            drained_.notify_one();
            if (failed_)
                continue;
            lock.unlock();
            try {
                encoder_->Add(item.frame, item.refreshes);
                bytes_.store(encoder_->bytes(), std::memory_order_relaxed);
            } catch (const RecordError& e) {
                lock.lock();
                failed_ = true;
                failure_ = e;
                failed_flag_.store(true);
                drained_.notify_all();
                continue;
            } catch (const std::bad_alloc&) {
                lock.lock();
                failed_ = true;
                failure_ = {"out of memory", exit_status::kOutOfMemory};
                failed_flag_.store(true);
                drained_.notify_all();
                continue;
            }
            lock.lock();
        }
    }

    void StopWorker() {
        if (!worker_.joinable())
            return;
        {
            // Set under the mutex, or the worker could test the condition, miss the notification
            // and then sleep for good.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        worker_.join();
    }

    // "vague: recording FILE: N frames, S s, B bytes" on one line that each
    // update rewrites, at most four times a second, and once at the end;
    // when the length is known, with the size the file will have at that
    // rate ("about E at the end").
    void ShowProgress(bool last) {
        if (!settings_.progress)
            return;
        auto now = std::chrono::steady_clock::now();
        if (!last && shown_ && now - shown_at_ < std::chrono::milliseconds(250))
            return;
        if (last && !shown_ && recorded_ == 0)
            return;
        shown_ = true;
        shown_at_ = now;
        std::uint64_t bytes = last && encoder_ ? encoder_->bytes() : bytes_.load();
        std::string estimate;
        if (!last && Length() > 0 && recorded_ > 0 && bytes > 0)
            estimate = ", about " + SizeText(bytes * Length() / recorded_) + " at the end";
        std::fprintf(
            stderr, "\rvague: recording %s: %llu frames, %.1f s, %s%s\x1b[K%s",
            settings_.encoder.path == "-" ? "to standard output" : settings_.encoder.path.c_str(),
            static_cast<unsigned long long>(recorded_), double(recorded_) / timing::kRefreshHz,
            SizeText(bytes).c_str(), estimate.c_str(), last ? "\n" : "");
        std::fflush(stderr);
    }

    std::unique_ptr<host::Host> inner_;
    std::unique_ptr<Encoder> encoder_;
    RecorderSettings settings_;
    Machine* machine_ = nullptr;
    std::uint64_t next_refresh_ = 0;
    std::uint64_t recorded_ = 0;
    FramePtr last_;
    std::size_t keys_typed_ = 0;
    bool armed_ = false;
    std::uint64_t loop_start_ = 0;
    bool started_ = false;              // a whole run: the picture has been shown
    std::uint64_t held_refreshes_ = 0;  // of one colour before it
    bool reported_ = false;
    bool shown_ = false;
    std::chrono::steady_clock::time_point shown_at_;

    std::mutex mutex_;
    std::condition_variable ready_, drained_;
    std::deque<Item> queue_;
    bool stopping_ = false;
    bool failed_ = false;
    RecordError failure_;
    std::atomic<bool> failed_flag_{false};
    std::atomic<std::uint64_t> bytes_{0};
    std::thread worker_;
};

}  // namespace

std::string SizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes < 10000)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%.1f kB", double(bytes) / 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f MB", double(bytes) / 1e6);
    return text;
}

std::unique_ptr<host::Host> MakeRecordingHost(std::unique_ptr<host::Host> inner,
                                              const RecorderSettings& settings) {
    std::unique_ptr<Encoder> encoder =
        settings.max_bytes > 0 ? MakeFittingEncoder(settings.encoder, settings.max_bytes)
                               : MakeEncoder(settings.encoder);
    return std::make_unique<RecordingHost>(std::move(inner), std::move(encoder), settings);
}

std::unique_ptr<Encoder> MakeEncoder(const EncoderSettings& settings) {
    const FormatInfo& info = InfoOf(settings.format);
    if (!info.built || !info.make)
        throw RecordError{"this build of vague cannot write " + std::string(info.what) +
                              " (it was built without " + std::string(info.built_without) + ")",
                          exit_status::kUnavailable};
    return info.make(settings);
}

}  // namespace vague::record
