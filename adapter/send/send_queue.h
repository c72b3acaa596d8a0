// A send queue: it reads the entries that were rung, at its rate, and completes them.
#pragma once

#include "adapter/clock.h"
#include "adapter/completion_queue.h"
#include "adapter/memory_key.h"
#include "adapter/queue_state.h"
#include "adapter/send/pacer.h"
#include "adapter/send/sender.h"
#include "adapter/send/tis.h"
#include "adapter/send/work_entry.h"

#include <array>
#include <optional>

namespace nibx {

class SendQueue final : public Object {
public:
    static constexpr Kind object_kind = Kind::send_queue;

    SendQueue(Port& port, const Command& command);
    ~SendQueue() override;

    static void modify(Port& port, Command& command);
    static void query(Port& port, Command& command);

    bool is_paced() const { return pacer_.is_paced(); }
    bool has_work() const { return consumed_ != rung_; }

    /// Does what is due, up to `budget` packets. True when it did anything.
    bool work(size_t budget);

    /// Whether work() sent a packet on a real wire since the last note_departure().
    bool awaits_departure() const { return awaits_departure_; }
    void note_departure(const Departures& departures);

    /// On the free-running clock. Empty when it waits for the library, to ring or to read completions.
    std::optional<uint64_t> next_due() const;

private:
    /// A doorbell that found the schedule behind: its entries must not be made up for by leaving early.
    struct LateDoorbell {
        uint64_t time;
        uint16_t first_entry;
    };

    void set_rate(uint32_t pacing_index);
    void set_state(QueueState state);

    void read_doorbell(uint64_t now);
    void reach_next_entry();
    const SendEntry& present_entry() const;
    bool is_well_formed(const SendEntry& entry) const;
    void send_next_packet(const SendEntry& entry, uint64_t now);
    std::optional<WorkError> send_packet(const SendEntry& entry, std::span<const DataSegment> segments);

    void finish(const SendEntry& entry);
    void fail(const SendEntry& entry, WorkError error);
    void discard(const SendEntry& entry);
    void complete(const SendEntry& entry, CompletionOpcode opcode, uint64_t timestamp);

    Port& port_;
    Ref<Tis> tis_;
    Ref<DoorbellPage> doorbell_page_;
    Ref<CompletionQueue> completions_;
    DomainMemory memory_;
    QueueRing ring_;
    DoorbellRecord doorbell_;
    uint32_t user_index_;
    TimestampFormat timestamp_format_;
    bool allows_multi_packet_;
    bool flushes_in_error_;

    QueueState state_ = QueueState::reset;
    uint32_t pacing_index_ = 0;
    Pacer pacer_;
    bool awaits_departure_ = false;
    /// Of the frames that the port sent this turn, the place of this queue's first.
    size_t first_frame_in_turn_ = 0;

    uint16_t rung_ = 0;
    uint16_t consumed_ = 0;
    /// Of the present entry, when it is a multi-packet one.
    uint32_t bytes_sent_ = 0;
    /// An entry failed that had not asked for a completion: its error entry stands for the next one asked
    /// for.
    bool completed_ahead_ = false;

    std::array<LateDoorbell, 256> late_doorbells_{};
    uint32_t late_doorbells_seen_ = 0;
    uint32_t late_doorbells_reached_ = 0;
};

} // namespace nibx
