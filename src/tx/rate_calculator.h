// Turns a stream's timing into what a paced send queue is programmed with, and into the corrections that keep
// the queue's coarser pace on the stream's schedule.
#pragma once

#include "tx/rtc_compensation.h"

#include <kestrova/status.h>

#include <cstdint>
#include <optional>

namespace kestrova {

constexpr double ns_per_second = 1e9;

/// The pace of a generic stream.
struct RateRecord {
    /// 0 for no limit.
    uint64_t bits_per_second = 0;
    /// Packets.
    uint32_t max_burst = 0;
    uint16_t packet_size = 0;
};

/// When a stream wants its packets to leave.
struct StreamTiming {
    /// The mean over a whole frame; 0 for a stream that is not paced.
    double packets_per_second = 0;
    /// Audio runs its queue this many times too fast and fills the surplus with dummies, which makes the
    /// steps in which it can be re-anchored finer. 0 for other streams.
    double rate_factor = 0;
    /// Nanoseconds from one burst to the next.
    double inter_burst_gap = 0;
    /// The share of a frame's time in which packets are sent.
    double active_ratio = 1.0;
    uint32_t packets_per_burst = 0;
    /// With the network header.
    uint32_t packet_size = 0;
};

class RateCalculator {
public:
    /// For a stream that is not paced.
    RateCalculator() = default;
    explicit RateCalculator(const StreamTiming& timing);

    /// Takes the timing from a rate whose packet size is not 0. The active ratio stays.
    void set_params(const RateRecord& rate);

    /// Prepares for `calculate`.
    void reset();

    /// Works out the results for an adapter. Each call divides an audio stream's gap anew.
    kvx_status_t calculate(uint32_t device_id);

    const StreamTiming& timing() const { return timing_; }
    uint32_t burst_bytes() const;

    /// 0 for no limit.
    uint32_t rate_kbps() const { return rate_kbps_; }
    /// Nanoseconds.
    double inter_packet_gap() const { return inter_packet_gap_; }
    /// Packets for each dummy; 0 when none is needed.
    double dummy_interval() const { return dummy_interval_; }
    /// What the dummy accumulator starts from.
    double extra_dummy() const { return extra_dummy_; }
    /// Present when the adapter's real-time clock paces the stream.
    const std::optional<RtcSchedule>& rtc_schedule() const { return rtc_schedule_; }

private:
    void update_inter_burst_gap(uint32_t device_id);
    kvx_status_t update_dummies_num();
    kvx_status_t initialize_ptp_rt_clock_scheduling_parameters(uint32_t device_id);
    uint64_t fit_time_element(uint64_t granularity);

    StreamTiming timing_;
    /// The gap that the adapter will really keep.
    double accurate_inter_burst_gap_ = 0;
    double inter_packet_gap_ = 0;
    double dummy_interval_ = 0;
    double extra_dummy_ = 0;
    uint32_t rate_kbps_ = 0;
    std::optional<RtcSchedule> rtc_schedule_;
};

} // namespace kestrova
