#include "tx/rtc_compensation.h"

#include "core/exceptions.h"
#include "tx/rational.h"
#include "util/saturate.h"

namespace kestrova {

RtcCompensation::RtcCompensation(const RtcSchedule& schedule)
    : scheduled_{schedule.kvx_ipg_ns_numerator, schedule.kvx_ipg_ns_denominator},
      device_{schedule.pp_time_element, schedule.packets_burst_size * schedule.device_time_granularity},
      threshold_ns_{schedule.compensation_threshold_ns}
{
    if (scheduled_.denominator == 0 || device_.denominator == 0)
        throw RationalE{"Rational: denominator cannot be zero"};
    Rational::normalize(device_.numerator, device_.denominator);
}

/// Taken from the total each time, so that no rounding adds up. The product passes 64 bits within hours.
uint64_t RtcCompensation::Pace::time_of(uint64_t entries) const
{
    return static_cast<uint64_t>(uint128{entries} * numerator / denominator);
}

void RtcCompensation::update_rtc_compensation(uint64_t entries)
{
    count(entries);
    // An extra dummy is among the entries posted, where it moves both times alike. Counting it once more for
    // the device alone is what closes the gap.
    const uint64_t scheduled_time = scheduled_.time_of(progress_.entries_posted);
    const uint64_t device_time = device_.time_of(progress_.entries_posted + progress_.extra_dummies);
    progress_.extra_dummy_due = static_cast<int64_t>(scheduled_time - device_time) >= threshold_ns_;
    progress_.extra_dummies += extra_dummy_due();
}

} // namespace kestrova
