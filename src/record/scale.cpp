/*
 * The default job count is the hardware's thread count, capped at 4, or 1 when unknown.
 */
#include <algorithm>
#include <thread>

#include "record/jobs.h"

namespace vague::record {

unsigned DefaultParallelJobs() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : std::min(n, 4u);
}

}  // namespace vague::record
