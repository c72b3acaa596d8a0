// The adapter's two clocks.
#pragma once

#include <cstdint>

namespace nibx {

enum class TimestampFormat : uint8_t { free_running = 0, device_default = 1, real_time = 2 };

/// One moment on both clocks.
struct Instant {
    /// The 1 GHz counter, by which the adapter paces. It is never set.
    uint64_t free_running_ns = 0;
    /// TAI, since 1970.
    uint64_t real_time_ns = 0;

    /// The real-time format has the seconds in the upper word and the nanoseconds in the lower.
    uint64_t timestamp(TimestampFormat format) const
    {
        constexpr uint64_t ns_per_second = 1'000'000'000;
        if (format != TimestampFormat::real_time)
            return free_running_ns;
        return real_time_ns / ns_per_second << 32 | real_time_ns % ns_per_second;
    }
};

/// The present, from the host's clocks.
Instant host_instant();

/// The host's clocks as a port reads them in every turn. The free-running count is read each time; UTC, which
/// costs as much again, only every so often, and the real time follows the count in between.
class HostClock {
public:
    struct Readings {
        uint64_t (*monotonic_ns)();
        uint64_t (*utc_ns)();
    };

    /// The host's own clocks, unless a test gives others.
    HostClock();
    explicit HostClock(Readings readings) : readings_{readings} {}

    Instant now();

private:
    Readings readings_;
    uint64_t real_time_ahead_ns_ = 0;
    uint64_t utc_read_at_ns_ = 0;
    bool has_read_utc_ = false;
};

} // namespace nibx
