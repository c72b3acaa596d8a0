#include "adapter/clock.h"

#include <gtest/gtest.h>

namespace nibx::test {
namespace {

/// Clocks that the test sets, and a count of the readings of UTC.
struct Host {
    static inline uint64_t monotonic_ns = 0;
    static inline uint64_t utc_ns = 0;
    static inline int utc_readings = 0;

    static uint64_t read_monotonic() { return monotonic_ns; }
    static uint64_t read_utc()
    {
        ++utc_readings;
        return utc_ns;
    }
};

TEST(HostClock, ReadsUtcEveryTenthOfAMillisecondAndFollowsTheCountInBetween)
{
    Host::monotonic_ns = 5'000;
    Host::utc_ns = 1'000'000'000'000;
    HostClock clock{{Host::read_monotonic, Host::read_utc}};
    EXPECT_EQ(clock.now().real_time_ns, 1'037'000'000'000U) << "TAI, 37 s ahead of UTC";

    // UTC is slewed meanwhile, and the real time catches up with that at the next reading.
    Host::monotonic_ns += 99'999;
    Host::utc_ns += 99'999 + 40;
    const Instant between = clock.now();
    EXPECT_EQ(between.free_running_ns, 104'999U);
    EXPECT_EQ(between.real_time_ns, 1'037'000'099'999U);
    EXPECT_EQ(Host::utc_readings, 1);

    Host::monotonic_ns += 1;
    Host::utc_ns += 1;
    EXPECT_EQ(clock.now().real_time_ns, 1'037'000'100'040U);
    EXPECT_EQ(Host::utc_readings, 2);
}

} // namespace
} // namespace nibx::test
