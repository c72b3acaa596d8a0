// The host's clocks.
#pragma once

#include <cstdint>
#include <ctime>

namespace kestrova::platform {

/// Nanoseconds since 1970-01-01 UTC, as precise as the host has them.
uint64_t utc_time_ns();

/// Nanoseconds of the performance counter, which is never set.
uint64_t monotonic_time_ns();

std::tm local_time_now();

} // namespace kestrova::platform
