#include "runtime/clock_selection.h"

#include "core/clock.h"
#include "core/log.h"
#include "runtime/statistics_collector.h"

namespace kestrova {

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
    set_library_clock(std::make_shared<ExternalClock>(clock.clock_handler, clock.context));
    restart_statistics_timer();
}

} // namespace kestrova
