#include "platform/time.h"

#include <windows.h>

namespace kestrova::platform {

uint64_t utc_time_ns()
{
    // A FILETIME counts 100 ns units since 1601.
    constexpr uint64_t units_before_1970 = 116'444'736'000'000'000;
    FILETIME time;
    GetSystemTimePreciseAsFileTime(&time);
    return ((uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime) - units_before_1970) * 100;
}

uint64_t monotonic_time_ns()
{
    static const int64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);

    // Whole seconds apart from the rest, or the product would overflow.
    constexpr int64_t ns_per_second = 1'000'000'000;
    return static_cast<uint64_t>(counter.QuadPart / frequency * ns_per_second +
                                 counter.QuadPart % frequency * ns_per_second / frequency);
}

std::tm local_time_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}

} // namespace kestrova::platform
