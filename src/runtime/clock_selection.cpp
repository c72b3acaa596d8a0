#include "runtime/clock_selection.h"

#include "core/clock.h"
#include "core/event_handler_manager.h"
#include "core/log.h"
#include "core/options.h"
#include "device/windows/win_clock.h"
#include "runtime/statistics_collector.h"

#include <mutex>

namespace kestrova {
namespace {

/// One choice at a time: a clock and the thread that refreshes it go together.
std::mutex selection_mutex;

} // namespace

kvx_status_t set_clock_configurations(const kvx_clock_config* clock)
{
    if (!clock) {
        KV_LOG(error, "clock_configurations is null");
        return KVX_ERR_PARAM_1;
    }
    switch (clock->clock_type) {
    case KESTROVA_SYSTEM_CLOCK:
        // Start-up has installed it, and a clock that was chosen since stays.
        KV_LOG(debug, "Using system time handler");
        break;
    case KESTROVA_USER_CLOCK_HANDLER:
        if (!clock->clock_u.kvx_user_clock_handler.clock_handler) {
            KV_LOG(
                error,
                "init_config->clock_configurations.clock_u.kvx_user_clock_handler.clock_handler is set to NULL.");
            return KVX_ERR_PARAM_1;
        }
        set_external_clock(clock->clock_u.kvx_user_clock_handler);
        KV_LOG(debug, "Using user time handler");
        break;
    case KESTROVA_PTP_CLOCK:
        if (const kvx_status_t status = set_ptp_clock_configuration(clock->clock_u.kvx_ptp_clock))
            return status;
        break;
    default:
        KV_LOG(debug, "Invalid time handler flag: init_config->time_handler.time_handler_type {}",
               clock->clock_type);
        return KVX_ERR_PARAM_1;
    }
    KV_LOG(debug, "Time now is {}", library_clock()->now());
    return KVX_OK;
}

void set_external_clock(const kvn_user_clock_params& clock)
{
    const std::lock_guard guard{selection_mutex};
    set_library_clock(std::make_shared<ExternalClock>(clock.clock_handler, clock.context));
    restart_statistics_timer();
}

kvx_status_t set_ptp_clock_configuration(const kvn_ptp_clock_params& clock)
{
    const std::lock_guard guard{selection_mutex};
    KV_LOG(info, "Note: REAL_TIME_CLOCK_ENABLE must be TRUE (1) in vnqconfig in order to use RTC");
    auto manager = std::make_shared<EventHandlerManagerLow>();
    manager->start_thread(nullptr);
    set_low_priority_manager(std::move(manager));

    const kvx_status_t status = set_ptp_clock(clock.device_address, clock.domain);
    const bool enabled = status == KVX_OK;
    if (enabled)
        restart_statistics_timer();
    library_options().enable_ptp_hw_rt_clock = enabled;
    KV_LOG(debug, "PTP HW real time clock enabled: {}.", enabled);
    return status;
}

} // namespace kestrova
