#include "tx/rate_calculator.h"

#include "core/log.h"
#include "core/options.h"
#include "device/device_ids.h"
#include "tx/rational.h"
#include "util/saturate.h"

#include <algorithm>
#include <cmath>

namespace kestrova {
namespace {

/// Adapters without accurate pacing count their gaps in steps of this many nanoseconds.
constexpr double coarse_gap_step = 64;

constexpr double accurate_rate_factor = 5.0;
constexpr double accurate_extra_dummy = 0.25;

/// The packets that the real-time clock schedules as one element.
uint32_t element_packets(uint32_t burst_bytes, uint32_t packet_size)
{
    constexpr uint32_t without_a_burst = 30;
    constexpr uint32_t most = 30000;
    return burst_bytes < packet_size ? without_a_burst : std::min(burst_bytes / packet_size, most);
}

} // namespace

RateCalculator::RateCalculator(const StreamTiming& timing) : timing_{timing}
{
    reset();
}

void RateCalculator::set_params(const RateRecord& rate)
{
    // The adapter is told a burst in bytes, in 32 bits.
    timing_.packets_per_burst = std::clamp<uint32_t>(rate.max_burst / 2, 1, UINT32_MAX / rate.packet_size);
    timing_.packet_size = rate.packet_size;
    timing_.packets_per_second = static_cast<double>(rate.bits_per_second) / 8 / rate.packet_size;
    timing_.inter_burst_gap =
        timing_.active_ratio * ns_per_second * timing_.packets_per_burst / timing_.packets_per_second;
}

void RateCalculator::reset()
{
    if (timing_.rate_factor != 0)
        extra_dummy_ = library_options().disable_audio_buffering ? 0.0 : 1.0;
    rtc_schedule_.reset();
}

uint32_t RateCalculator::burst_bytes() const
{
    return saturate<uint32_t>(uint128{timing_.packets_per_burst} * timing_.packet_size);
}

kvx_status_t RateCalculator::calculate(uint32_t device_id)
{
    if (device_id < min_supported_device_id) {
        KV_LOG(error, "got invalid device id {}", device_id);
        return KVX_ERR_DEVICE_NOT_FOUND;
    }

    kvx_status_t status = KVX_OK;
    if (timing_.packets_per_second == 0) {
        rate_kbps_ = 0;
    } else {
        update_inter_burst_gap(device_id);
        status = update_dummies_num();
    }
    if (rate_kbps_ == 0)
        KV_LOG(info, "no rate limit set");
    if (rate_kbps_ == 0 || status != KVX_OK)
        return status;

    if (status = initialize_ptp_rt_clock_scheduling_parameters(device_id); status != KVX_OK)
        return status;
    KV_LOG(
        debug,
        "rate {} pps {}, DI {:4f}, burst size {} inter burst gap {} accurate ibg {} active_time {} , inter "
        "packet_gap {}",
        rate_kbps_, timing_.packets_per_second, dummy_interval_, burst_bytes(), timing_.inter_burst_gap,
        accurate_inter_burst_gap_, timing_.active_ratio, inter_packet_gap_);
    return KVX_OK;
}

void RateCalculator::update_inter_burst_gap(uint32_t device_id)
{
    const bool accurate_pacing = device_id >= accurate_pacing_device_id;
    double& gap = timing_.inter_burst_gap;
    if (timing_.rate_factor != 0) {
        if (accurate_pacing) {
            timing_.rate_factor = accurate_rate_factor;
            extra_dummy_ = accurate_extra_dummy;
            KV_LOG(debug, "increase rate factor to {}", timing_.rate_factor);
        }
        gap /= timing_.rate_factor;
    }
    accurate_inter_burst_gap_ = accurate_pacing ? gap : std::trunc(gap / coarse_gap_step) * coarse_gap_step;
    inter_packet_gap_ = gap / timing_.packets_per_burst;
}

kvx_status_t RateCalculator::update_dummies_num()
{
    const double gap = accurate_inter_burst_gap_;
    if (!(gap > 0)) {
        KV_LOG(error, "accurate_inter_burst_gap is zero! inter burst is {}", timing_.inter_burst_gap);
        return KVX_ERR_INVALID_ARGUMENT;
    }

    const double surplus_per_second =
        timing_.active_ratio * ns_per_second / (gap / timing_.packets_per_burst) - timing_.packets_per_second;
    if (surplus_per_second > 0)
        dummy_interval_ = timing_.packets_per_second / surplus_per_second;

    // A rate that rounds down to 0 would lift the limit altogether.
    const double bits_per_second = std::ceil(burst_bytes() * 8.0 * ns_per_second / gap);
    rate_kbps_ = std::max(saturate<uint32_t>(bits_per_second / 1000), 1u);
    return KVX_OK;
}

kvx_status_t RateCalculator::initialize_ptp_rt_clock_scheduling_parameters(uint32_t device_id)
{
    if (!library_options().enable_ptp_hw_rt_clock)
        return KVX_OK;
    const std::optional<uint64_t> granularity = device_time_granularity_by_id(device_id);
    if (!granularity) {
        KV_LOG(error, "The chosen device doesn't support PTP HW real time clock");
        return KVX_ERR_NO_PTP_CLOCK;
    }

    const uint64_t time_element = fit_time_element(*granularity);
    const Rational::Approximation gap = Rational::approximate(inter_packet_gap_);
    if (gap.numerator == -1 || gap.denominator == -1) {
        KV_LOG(error, "Failed to convert inter packet gap to rational number");
        return KVX_ERR_INTERNAL;
    }

    const double element_ns = static_cast<double>(time_element) / static_cast<double>(*granularity);
    const RtcSchedule& schedule = rtc_schedule_.emplace(RtcSchedule{
        .pp_time_element = time_element,
        .kvx_ipg_ns_numerator = static_cast<uint64_t>(gap.numerator),
        .kvx_ipg_ns_denominator = static_cast<uint64_t>(gap.denominator),
        .packets_burst_size = timing_.packets_per_burst,
        .device_time_granularity = *granularity,
        .compensation_threshold_ns = static_cast<int64_t>(element_ns / timing_.packets_per_burst * 0.5),
    });
    KV_LOG(debug,
           "pp_time_element {} | device_time_granularity: {} | kvx_ipg_ns_numerator: {} | "
           "kvx_ipg_ns_denominator: {} | packets_burst_size: {} | compensation_threshold_ns: {} [ns]",
           schedule.pp_time_element, schedule.device_time_granularity, schedule.kvx_ipg_ns_numerator,
           schedule.kvx_ipg_ns_denominator, schedule.packets_burst_size, schedule.compensation_threshold_ns);
    return KVX_OK;
}

/// Raises the rate until one element fits into the gap between bursts, and returns the element's time. The
/// queue then never lags the schedule, and dummies can take up what it gains.
uint64_t RateCalculator::fit_time_element(uint64_t granularity)
{
    constexpr uint64_t bit_nanoseconds_per_byte = 8'000'000'000;
    const uint128 element_bytes =
        uint128{element_packets(burst_bytes(), timing_.packet_size)} * timing_.packet_size;
    for (;; ++rate_kbps_) {
        const auto time_element = saturate<uint64_t>(element_bytes * granularity * bit_nanoseconds_per_byte /
                                                     (uint64_t{rate_kbps_} * 1000));
        const double element_ns = static_cast<double>(time_element) / static_cast<double>(granularity);
        if (element_ns <= timing_.inter_burst_gap || rate_kbps_ == UINT32_MAX)
            return time_element;
    }
}

} // namespace kestrova
