#pragma once
// Compression jobs run side by side, their results taken in the order they
// were given: the APNG and GIF writers compress several frames at once
// (each frame is compressed on its own, so nothing is shared) and still
// write them in order. At most `parallel` jobs are under way; Submit waits
// for the oldest when that many are.

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <utility>
#include <vector>

namespace vague::record {

class OrderedJobs {
  public:
    using Bytes = std::vector<std::uint8_t>;
    using Job = std::function<Bytes()>;
    using Sink = std::function<void(Bytes&)>;

    OrderedJobs(unsigned parallel, Sink sink)
        : parallel_(parallel ? parallel : 1), sink_(std::move(sink)) {}
    ~OrderedJobs() {
        for (auto& f : pending_) {
            if (f.valid())
                f.wait();
        }
    }

    void Submit(Job job) {
        while (pending_.size() >= parallel_)
            TakeOldest();
        pending_.push_back(std::async(std::launch::async, std::move(job)));
    }
    // Waits for every job and hands over its result.
    void Drain() {
        while (!pending_.empty())
            TakeOldest();
    }

  private:
    void TakeOldest() {
        std::future<Bytes> f = std::move(pending_.front());
        pending_.pop_front();
        Bytes bytes = f.get();  // rethrows the job's RecordError
        sink_(bytes);
    }

    unsigned parallel_;
    Sink sink_;
    std::deque<std::future<Bytes>> pending_;
};

// Jobs at once: four, or fewer on a smaller machine.
unsigned DefaultParallelJobs();

}  // namespace vague::record
