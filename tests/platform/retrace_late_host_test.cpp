// A host on the real clock may come back from a wait late, after a retrace
// of 63.6 us is already over (a busy machine, timer slack): the program's
// retrace wait must still see each retrace, once, one frame apart.
#include <gtest/gtest.h>

#include <stdexcept>

#include "gfx/mode13.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace vague {
namespace {

class LateHost : public MachineHost {
  public:
    explicit LateHost(std::uint64_t late_dots) : late_dots_(late_dots) {}
    std::uint64_t NowDots() override { return now_; }
    void WaitUntil(std::uint64_t dots) override {
        if (++waits_ > 100000)
            throw std::runtime_error("the program waits for ever");
        now_ = std::max(now_, dots + late_dots_);
    }
    void KeyboardService(bool) override {}
    std::uint64_t now_ = 0;

  private:
    std::uint64_t late_dots_;
    long waits_ = 0;
};

TEST(Retrace, EveryRetraceIsSeenWhenTheHostWakesUpLate) {
    // Late by nothing, by half a retrace, by a whole one and by several
    // milliseconds (all still within the frame).
    for (std::uint64_t late : {0ull, 800ull, 1600ull, 5000ull, 100000ull}) {
        SCOPED_TRACE(late);
        LateHost host(late);
        Machine machine({}, host);
        pc::Bind(&machine);
        host.now_ = timing::kDotsPerFrame / 2;
        for (int frame = 1; frame <= 50; ++frame) {
            mode13::WaitRetrace();
            ASSERT_EQ(timing::RefreshIndex(host.now_), std::uint64_t(frame))
                << "one retrace a call, none lost";
            host.now_ += 20000;  // the program's work on its frame
        }
        pc::Bind(nullptr);
    }
}

}  // namespace
}  // namespace vague
