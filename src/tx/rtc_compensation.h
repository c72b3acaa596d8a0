// A stream that the adapter's real-time clock paces is never re-anchored. Its queue runs a little fast, and a
// dummy is slipped in whenever it has gained half a packet's time on the stream's schedule.
#pragma once

#include <cstdint>

namespace kestrova {

struct RtcSchedule {
    /// The time of one burst at the programmed rate, in units of 1 / device_time_granularity ns.
    uint64_t pp_time_element = 0;
    /// The gap between packets that the stream asks for.
    uint64_t kvx_ipg_ns_numerator = 0;
    uint64_t kvx_ipg_ns_denominator = 0;
    uint64_t packets_burst_size = 0;
    uint64_t device_time_granularity = 0;
    int64_t compensation_threshold_ns = 0;
};

class RtcCompensation {
public:
    /// Throws RationalE for a schedule with a zero denominator.
    explicit RtcCompensation(const RtcSchedule& schedule);

    /// Counts the entries of a post, and decides whether the next post starts with a dummy.
    void update_rtc_compensation(uint64_t entries);

    /// Counts entries that take their turns without being a post.
    void count(uint64_t entries) { progress_.entries_posted += entries; }

    /// The stream starts anew.
    void restart() { progress_ = {}; }

    /// 0 or 1.
    uint32_t extra_dummy_due() const { return progress_.extra_dummy_due ? 1 : 0; }

private:
    /// Nanoseconds for each entry, as a fraction.
    struct Pace {
        uint64_t numerator;
        uint64_t denominator;

        uint64_t time_of(uint64_t entries) const;
    };

    struct Progress {
        uint64_t entries_posted = 0;
        uint64_t extra_dummies = 0;
        bool extra_dummy_due = false;
    };

    Pace scheduled_;
    Pace device_;
    int64_t threshold_ns_;
    Progress progress_;
};

} // namespace kestrova
