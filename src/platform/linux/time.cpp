#include "platform/time.h"

namespace kestrova::platform {
namespace {

uint64_t read_clock(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    return static_cast<uint64_t>(time.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(time.tv_nsec);
}

} // namespace

uint64_t utc_time_ns()
{
    return read_clock(CLOCK_REALTIME);
}

uint64_t monotonic_time_ns()
{
    return read_clock(CLOCK_MONOTONIC);
}

std::tm local_time_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace kestrova::platform
