// Choosing the library clock, and reading it.

#include "core/clock.h"
#include "api/export_frame.h"
#include "core/format_text.h"
#include "core/log.h"
#include "runtime/clock_selection.h"
#include "runtime/registries.h"

#include <kestrova/clock.h>

using namespace kestrova;

namespace {

// Selects the clock the library reads time from, and reads it. The versioned init and set calls
// only fill in a caller-owned record; nothing changes until that record is passed to its use call.
// The legacy call takes one finished record, whose clock type this helper checks. The three calls
// that select a clock refuse while any session is active, so streams must be created after the
// choice. Both readers then ask whatever library_clock() returns.
bool passes_verification(const kvx_clock_config* clock)
{
    if (is_missing(clock, "(void *)clock"))
        return false;
    const uint32_t type = clock->clock_type;
    if (type == KESTROVA_SYSTEM_CLOCK || type == KESTROVA_USER_CLOCK_HANDLER || type == KESTROVA_PTP_CLOCK)
        return true;
    report_parameter(format_text("clock->clock_type should be of value KESTROVA_SYSTEM_CLOCK[{}], "
                                 "KESTROVA_USER_CLOCK_HANDLER[{}] or KESTROVA_PTP_CLOCK[{}]. Received {}",
                                 KESTROVA_SYSTEM_CLOCK, KESTROVA_USER_CLOCK_HANDLER, KESTROVA_PTP_CLOCK,
                                 type));
    return false;
}

} // namespace

kvx_status_t kvx_set_clock(const kvx_clock_config* clock)
{
    return run_export(Gates::signal_and_state, Ladder::full, [&](const char* name) {
        // The record is examined only while verification is enabled. This comes before the session
        // test, so a bad record is reported as parameter 1 even when the library is also busy.
        if (verification_enabled() && !passes_verification(clock))
            return bad_argument(KVX_ERR_PARAM_1, name);
        if (is_any_session_active())
            return KVX_ERR_BUSY;
        const kvx_status_t status = set_clock_configurations(clock);
        if (status != KVX_OK)
            KV_LOG_AS(name, error, "Failed set clock configurations with status: {}", status);
        return status;
    });
}

kvx_status_t kvx_get_time(uint32_t time_type, uint64_t* time)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        // This test does not depend on verification, because the result is written through the
        // pointer below.
        if (!time) {
            KV_LOG_AS(name, debug, "p_time must be provided");
            return KVX_ERR_PARAM_2;
        }
        // The number is converted without a range check here, so get_time() has to deal with any
        // value the caller passes.
        return library_clock()->get_time(TimeType{time_type}, *time);
    });
}

kvx_status_t kvn_get_time_v1(uint32_t time_type, uint64_t* time)
{
    return run_export(Gates::state, Ladder::minimal, [&] {
        if (is_missing(time, "(void*)time"))
            return KVX_ERR_PARAM_2;
        return library_clock()->get_time(TimeType{time_type}, *time);
    });
}

void kvn_init_user_clock_v1(kvn_user_clock_params* clock)
{
    if (clock)
        *clock = {};
    else
        KV_LOG(error, "Failed to initialize a descriptor of user-clock configuration.");
}

void kvn_set_user_clock_handler_v1(kvn_user_clock_params* clock, kvx_clock_handler handler)
{
    // A null handler is stored like any other; it is tested only in kvn_use_user_clock_v1().
    if (clock)
        clock->clock_handler = handler;
}

void kvn_set_user_clock_context_v1(kvn_user_clock_params* clock, void* context)
{
    if (clock)
        clock->context = context;
}

kvx_status_t kvn_use_user_clock_v1(const kvn_user_clock_params* clock)
{
    return run_export(Gates::state, Ladder::full, [&](const char* name) {
        // A missing record and a missing handler give different statuses: KVX_ERR_INVALID_ARGUMENT
        // here, KVX_ERR_PARAM_1 below.
        if (is_missing(clock, "(const void*)clock"))
            return KVX_ERR_INVALID_ARGUMENT;
        if (is_missing(clock->clock_handler, "(const void*)_clock->clock_handler"))
            return KVX_ERR_PARAM_1;
        if (is_any_session_active())
            return KVX_ERR_BUSY;
        // The context is not checked, so a handler that needs none can leave it null.
        set_external_clock(*clock);
        KV_LOG_AS(name, debug, "Using user time handler");
        return KVX_OK;
    });
}

void kvn_init_ptp_clock_v1(kvn_ptp_clock_params* clock)
{
    if (clock)
        *clock = {};
    else
        KV_LOG(error, "Failed to initialize a descriptor of PTP-clock configuration.");
}

void kvn_set_ptp_clock_device_v1(kvn_ptp_clock_params* clock, const in_addr* device_address)
{
    if (clock && device_address)
        clock->device_address = *device_address;
}

kvx_status_t kvn_use_ptp_clock_v1(const kvn_ptp_clock_params* clock)
{
    return run_export(Gates::state, Ladder::full, [&] {
        if (is_missing(clock, "(const void*)clock"))
            return KVX_ERR_PARAM_1;
        if (is_any_session_active())
            return KVX_ERR_BUSY;
        return set_ptp_clock_configuration(*clock);
    });
}
