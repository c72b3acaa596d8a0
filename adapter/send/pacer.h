// When the turns of a send queue are due. Pacing counts packets, not bytes: a burst is a number of turns,
// each taken by a packet of whatever length or by a dummy entry.
#pragma once

#include "adapter/command.h"
#include "adapter/object.h"

#include <algorithm>
#include <cstdint>

namespace nibx {

struct Rate {
    /// 0 is unpaced.
    uint32_t kbps = 0;
    uint32_t burst_size = 0;
    uint32_t typical_packet_size = 0;
};

/// A rate that send queues can name. They take a copy, so it may be released before them.
class PacingContext final : public Object {
public:
    static constexpr Kind object_kind = Kind::pacing;
    explicit PacingContext(const Command& record);

    const Rate rate;
};

/// Times are nanoseconds of the free-running clock.
class Pacer {
public:
    /// Holds from the next burst on, which is no earlier than `now`.
    void set_rate(const Rate& rate, uint64_t now);

    bool is_paced() const { return kbps_ != 0; }

    /// Whether the schedule has a burst before this time that has not left.
    bool is_behind(uint64_t time) const { return is_paced() && next_burst_ < time; }

    /// Starts the schedule anew at `time`, unless the next burst is later anyway.
    void postpone_to(uint64_t time);

    uint64_t dummy_due() const { return turns_left_ != 0 || !is_paced() ? 0 : next_burst_; }

    uint64_t packet_due() const
    {
        const bool burst_is_under_way = turns_left_ != 0 && burst_has_packets_;
        return burst_is_under_way || !is_paced() ? 0 : std::max(dummy_due(), catch_up_limit_);
    }

    void take_dummy_turn()
    {
        if (!is_paced())
            return;
        if (turns_left_ == 0)
            begin_burst();
        --turns_left_;
    }

    /// True for the first packet of a burst.
    bool take_packet_turn()
    {
        take_dummy_turn();
        return is_paced() && !std::exchange(burst_has_packets_, true);
    }

    /// Limits the catching up after a burst that began at `now`. A pacer that is never told catches up at
    /// once.
    void limit_after_burst(uint64_t now)
    {
        catch_up_limit_ += catch_up_period_;
        note_departure(now);
    }

    /// The last burst was not on the wire before this time: the thread may be held up while it sends.
    void note_departure(uint64_t time);

private:
    void begin_burst();

    uint32_t kbps_ = 0;
    uint32_t turns_per_burst_ = 1;
    /// The fractions of a nanosecond have kbps_ as their denominator, so the schedule is exact.
    uint64_t period_ = 0;
    uint64_t period_fraction_ = 0;
    uint64_t next_burst_ = 0;
    uint64_t next_burst_fraction_ = 0;

    uint32_t turns_left_ = 0;
    bool burst_has_packets_ = false;

    uint64_t catch_up_period_ = 0;
    uint64_t tolerated_delay_ = 0;
    uint64_t catch_up_limit_ = 0;
};

} // namespace nibx
