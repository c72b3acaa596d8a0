#include "core/clock.h"

#include "core/log.h"
#include "platform/time.h"
#include "util/process_wide.h"
#include "util/shared_slot.h"

namespace kestrova {

Clock::Clock(TimeHandler handler, void* context) : handler_{handler}, context_{context}
{
    KV_LOG(debug, "");
}

Clock::~Clock()
{
    KV_LOG(debug, "");
}

SysClock::SysClock() : Clock{[](void*) { return platform::utc_time_ns(); }, nullptr}
{
    KV_LOG(debug, "");
}

SysClock::~SysClock()
{
    KV_LOG(debug, "");
}

kvx_status_t SysClock::get_time(TimeType type, uint64_t& time) const
{
    time = 0;
    switch (type) {
    case TimeType::ptp:
        time = now() + KVX_SYSTEM_CLOCK_TAI_OFFSET_NS;
        return KVX_OK;
    case TimeType::raw_ns:
    case TimeType::raw_cycles:
        return KVX_ERR_NOT_SUPPORTED;
    }
    return KVX_ERR_PARAM_1;
}

ExternalClock::ExternalClock(TimeHandler handler, void* context) : Clock{handler, context}
{
    KV_LOG(debug, "");
}

ExternalClock::~ExternalClock()
{
    KV_LOG(debug, "");
}

kvx_status_t ExternalClock::get_time(TimeType, uint64_t& time) const
{
    time = now();
    return KVX_OK;
}

std::shared_ptr<Clock> library_clock()
{
    return process_wide<SharedSlot<Clock>>().load();
}

void set_library_clock(std::shared_ptr<Clock> clock)
{
    process_wide<SharedSlot<Clock>>().exchange(std::move(clock));
}

} // namespace kestrova
