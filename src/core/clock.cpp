/*
 * Keeps the process-wide clock in a shared slot and, beside it, its bare address in an atomic.
 * set_library_clock updates both; a ClockReader compares the address with the clock it holds and
 * goes to the slot only when they differ.
 */
#include "core/clock.h"

#include "core/log.h"
#include "platform/time.h"
#include "util/process_wide.h"
#include "util/shared_slot.h"

#include <atomic>

namespace kestrova {
namespace {

/// The library clock's address, only ever compared. A reader's own reference keeps it from being reused.
std::atomic<const Clock*> current_clock{nullptr};

} // namespace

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
        // PTP time runs on TAI, so the fixed offset is added to the UTC reading.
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
    // Held to the end of the function, so that the old clock is not destroyed before current_clock
    // has moved on.
    const std::shared_ptr<Clock> previous = process_wide<SharedSlot<Clock>>().exchange(clock);
    current_clock = clock.get();
}

uint64_t ClockReader::now()
{
    if (!clock_ || clock_.get() != current_clock)
        clock_ = library_clock();
    return clock_->now();
}

} // namespace kestrova
