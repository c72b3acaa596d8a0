#include "adapter/clock.h"

#include "platform/time.h"

namespace nibx {

Instant host_instant()
{
    constexpr uint64_t tai_ahead_of_utc_ns = 37'000'000'000;
    return {.free_running_ns = kestrova::platform::monotonic_time_ns(),
            .real_time_ns = kestrova::platform::utc_time_ns() + tai_ahead_of_utc_ns};
}

} // namespace nibx
