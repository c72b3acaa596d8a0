// When the turns of a send queue are due. Pacing counts packets, not bytes: a burst is a number of turns,
// each taken by a packet of whatever length or by a dummy entry.
//
// A queue that is behind its schedule sends what is due at once, as many packets to a system call as the
// receiver allows: on a shared wire that is the bucket of the network compatibility model of SMPTE ST
// 2110-21, which drains at 1.1 times the mean packet rate and holds CMAX packets. What a narrow sender may
// leave in it is the first limit; where the queue falls further behind even so, a wide sender's, and then
// none, since a frame that comes late is worse than one that comes in wide bursts.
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

/// How far a queue that is behind may go to catch up, from the first limit to the last.
enum class Reach : uint8_t { narrow, wide, unlimited };

/// The receiver's bucket as this queue has filled it, and how much it may hold for each reach. Times are
/// nanoseconds of the free-running clock.
struct Bucket {
    /// What one packet adds: the time that the bucket takes to drain it.
    uint64_t drain_ns = 0;
    uint32_t narrow_packets = 0;
    uint32_t wide_packets = 0;
    /// When it is empty, if nothing more comes.
    uint64_t empty_at = 0;

    /// For a rate of so many turns a second.
    static Bucket for_rate(double turns_per_second);

    /// The earliest time at which it has room for one more packet within that many.
    uint64_t room_at(uint32_t packets) const
    {
        const uint64_t allowance = uint64_t{packets - 1} * drain_ns;
        return empty_at > allowance ? empty_at - allowance : 0;
    }

    /// What goes beyond a wide sender's limit only makes the burst wider: it is not waited for afterwards,
    /// or the queue would fall behind again at once.
    void add(uint64_t time, uint32_t packets)
    {
        empty_at = std::min(std::max(empty_at, time) + packets * drain_ns, time + wide_packets * drain_ns);
    }
};

/// Times are nanoseconds of the free-running clock.
class Pacer {
public:
    /// Holds from the next burst on, which is no earlier than `now`. A shared wire keeps to the receiver's
    /// bucket while catching up; the in-process wire catches up at once.
    void set_rate(const Rate& rate, uint64_t now, bool wire_is_shared);

    bool is_paced() const { return kbps_ != 0; }

    /// Whether the schedule has a burst before this time that has not left.
    bool is_behind(uint64_t time) const { return is_paced() && next_burst_ < time; }

    /// Starts the schedule anew at `time`, unless the next burst is later anyway.
    void postpone_to(uint64_t time);

    uint64_t dummy_due() const { return turns_left_ != 0 || !is_paced() ? 0 : next_burst_; }

    /// When the next packet may leave, had the queue fallen no further behind by then. On a shared wire the
    /// first burst of a system call may wait for the next, so that both go in one.
    uint64_t packet_due(uint64_t now) const;

    bool may_send_packet(uint64_t now) const { return now >= packet_due(now); }

    void take_dummy_turn()
    {
        if (!is_paced())
            return;
        if (turns_left_ == 0)
            begin_burst();
        --turns_left_;
    }

    /// Of a packet that leaves in the turn that began at `now`.
    void take_packet_turn(uint64_t now);

    /// The packets of the last turn left one after another, `spacing` apart, the first at `first`: the thread
    /// is held up while it sends, and the bucket drains meanwhile.
    void note_departure(uint64_t first, uint64_t spacing);

    /// How far it would go to catch up at `now`.
    Reach reach(uint64_t now) const;

private:
    void begin_burst();
    /// Whether a burst that is to begin a system call waits for the one after it.
    bool waits_for_next_burst(Reach how_far) const;
    /// When the present turn was due.
    uint64_t turn_due() const { return turns_left_ != 0 ? burst_began_ : next_burst_; }

    uint32_t kbps_ = 0;
    uint32_t turns_per_burst_ = 1;
    /// The fractions of a nanosecond have kbps_ as their denominator, so the schedule is exact.
    uint64_t period_ = 0;
    uint64_t period_fraction_ = 0;
    uint64_t next_burst_ = 0;
    uint64_t next_burst_fraction_ = 0;
    uint64_t burst_began_ = 0;

    uint32_t turns_left_ = 0;

    bool keeps_bucket_ = false;
    Bucket bucket_;
    /// When the bucket would be empty without the packets of the turn that have not yet been noted as
    /// departed.
    uint64_t empty_before_turn_ = 0;
    uint32_t packets_in_turn_ = 0;
};

} // namespace nibx
