#pragma once
// Frame delays in whole units (milliseconds, hundredths) that keep the
// VGA's 70.086 Hz exact on average: a frame that ends at refresh n ends at
// round(n * 359200 / 25175000 s) in those units, so the delays' sum never
// drifts from the refreshes' time by more than half a unit.

#include <cstdint>

#include "platform/machine.h"

namespace vague::record {

constexpr std::uint64_t RefreshEndUnits(std::uint64_t refresh, std::uint64_t units_per_second) {
    const std::uint64_t num = refresh * timing::kDotsPerFrame * units_per_second;
    return (num + timing::kDotClockHz / 2) / timing::kDotClockHz;
}

}  // namespace vague::record
