#include "adapter/clock.h"

#include "platform/time.h"

namespace nibx {
namespace {

constexpr uint64_t tai_ahead_of_utc_ns = 37'000'000'000;

/// The host slews UTC by 500 ppm at the most, so the real time is never more than 50 ns off.
constexpr uint64_t utc_read_every_ns = 100'000;

} // namespace

Instant host_instant()
{
    return {.free_running_ns = kestrova::platform::monotonic_time_ns(),
            .real_time_ns = kestrova::platform::utc_time_ns() + tai_ahead_of_utc_ns};
}

HostClock::HostClock() : HostClock{{kestrova::platform::monotonic_time_ns, kestrova::platform::utc_time_ns}}
{}

Instant HostClock::now()
{
    const uint64_t free_running = readings_.monotonic_ns();
    if (!has_read_utc_ || free_running - utc_read_at_ns_ >= utc_read_every_ns) {
        real_time_ahead_ns_ = readings_.utc_ns() + tai_ahead_of_utc_ns - free_running;
        utc_read_at_ns_ = free_running;
        has_read_utc_ = true;
    }
    return {.free_running_ns = free_running, .real_time_ns = free_running + real_time_ahead_ns_};
}

} // namespace nibx
