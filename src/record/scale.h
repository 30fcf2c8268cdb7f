#pragma once
// The recordings scale their frames with the hosts' nearest scaler
// (host/pixels/nearest_scale.h).

#include "host/pixels/nearest_scale.h"

namespace vague::record {

using Scaler = host::NearestScaler;

}  // namespace vague::record
