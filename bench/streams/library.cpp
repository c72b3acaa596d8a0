/*
 * Starts the library, reads its clock and closes its streams; a failed start or clock reading
 * becomes an exception.
 */
#include "bench/streams/library.h"

#include "bench/harness/measure.h"
#include "core/format_text.h"

#include <cstdlib>
#include <stdexcept>

namespace kestrova::bench {

void check(kvx_status_t status, const char* action)
{
    if (status != KVX_OK)
        throw std::runtime_error{format_text("cannot {}: status {}", action, status)};
}

Library::Library(const char* interfaces)
{
    // The interfaces replace an earlier value, while the two log settings below give way to ones
    // already in the environment.
    setenv("NIBX_INTERFACES", interfaces, true);
    setenv("KESTROVA_LOG_LEVEL", "4", false);
    setenv("KESTROVA_DISABLE_FILE_LOG", "1", false);
    const kvx_init_config config{};
    check(kvx_init(&config), "start the library");
}

uint64_t utc_now_ns()
{
    uint64_t tai_ns = 0;
    check(kvn_get_time_v1(KVX_TIME_PTP, &tai_ns), "read the clock");
    return tai_ns - KVX_SYSTEM_CLOCK_TAI_OFFSET_NS;
}

void destroy_output_stream(kvx_stream_id id)
{
    // Only a busy status is retried; any other, or 10,000 naps, ends the wait without an
    // exception.
    constexpr int most_naps = 10'000;
    for (int naps = 0; kvx_out_destroy_stream(id) == KVX_ERR_BUSY && naps < most_naps; ++naps)
        nap();
}

} // namespace kestrova::bench
