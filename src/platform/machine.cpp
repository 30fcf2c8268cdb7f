/*
 * Converts between nanoseconds and dots, and zeroes and powers on the machine's parts.
 */
#include "platform/machine.h"

namespace vague {

namespace timing {
std::uint64_t NanosecondsToDots(std::uint64_t ns) {
    // In 64 bits the product would overflow after about 733 seconds.
    return static_cast<std::uint64_t>((unsigned __int128)ns * kDotClockHz / 1'000'000'000u);
}
// One dot, 39.7 ns, gives 40, which converts back to 1; 39 would give 0.
std::uint64_t DotsToNanoseconds(std::uint64_t dots) {
    // Rounded up, so that sleeping for the result never ends early.
    return static_cast<std::uint64_t>(((unsigned __int128)dots * 1'000'000'000u + kDotClockHz - 1) /
                                      kDotClockHz);
}
}  // namespace timing

Machine::Machine(const MachineSettings& settings, MachineHost& host)
    : settings_(settings),
      host_(&host),
      memory_(mem::kSize, 0),
      vga_(*this),
      keyboard_(*this),
      vbe_(*this) {
    Reset();
}

void Machine::Reset() {
    // Zeroing comes first, so anything the PowerOn calls store in memory survives.
    std::fill(memory_.begin(), memory_.end(), 0);
    keyboard_.Clear();
    vga_.PowerOn();
    vbe_.PowerOn();
}

}  // namespace vague
