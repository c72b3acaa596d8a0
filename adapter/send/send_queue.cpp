// The path of a packet from a work entry to the port's batch. The commands are in send_queue_commands.cpp.
#include "adapter/send/send_queue.h"

#include "adapter/checksum.h"
#include "adapter/port.h"
#include "util/prefetch.h"

#include <algorithm>

namespace nibx {
namespace {

constexpr size_t send_counter_word = 1;
constexpr size_t ethernet_header_size = 14;

} // namespace

bool SendQueue::work(size_t budget)
{
    // The whole turn is judged by this one reading of the clock: an entry that falls due while the
    // loop runs waits for a later turn.
    const uint64_t now = port_.now().free_running_ns;
    read_doorbell(now);

    bool progress = false;
    // Progress is set in the loop's step, so a break at an entry that has to wait does not count
    // as progress.
    for (; has_work() && budget != 0; progress = true) {
        // Any entry may fail, and then needs room although it asked for no completion.
        if (!completions_->has_room(CompletionQueue::send_counter_mask))
            break;
        const SendEntry& entry = present_entry();
        if (state_ == QueueState::error) {
            discard(entry);
        } else if (!is_well_formed(entry)) {
            fail(entry, WorkError::operation);
        } else if (entry.opcode == SendOpcode::dummy) {
            if (now < pacer_.dummy_due())
                break;
            pacer_.take_dummy_turn();
            finish(entry);
        } else {
            if (!pacer_.may_send_packet(now))
                break;
            send_next_packet(entry, now);
            // Only packets use up the budget. A multi-packet entry takes one unit, and one turn of
            // the pacer, for each of its packets.
            --budget;
        }
    }
    return progress;
}

void SendQueue::note_departure(const Departures& departures)
{
    // A queue's packets go to the wire together, in the order of the queues. One whose first packet of the
    // turn failed before it became a frame has put none there, and is taken to have come last.
    const uint64_t place = std::min<uint64_t>(first_frame_in_turn_, departures.frames - 1);
    // With 10 frames in the turn and this queue's first at place 4, 5 frames came after it: at a
    // spacing of 3000 ns it left 15000 ns before the last. Sender::departures() reports at least
    // one frame, or the subtraction would wrap.
    const uint64_t frames_behind = departures.frames - 1 - place;
    pacer_.note_departure(departures.last - frames_behind * departures.spacing, departures.spacing);
    awaits_departure_ = false;
}

std::optional<uint64_t> SendQueue::next_due() const
{
    if (!has_work() || !completions_->has_room(CompletionQueue::send_counter_mask))
        return std::nullopt;
    return present_entry().opcode == SendOpcode::dummy ? pacer_.dummy_due()
                                                       : pacer_.packet_due(port_.now().free_running_ns);
}

void SendQueue::read_doorbell(uint64_t now)
{
    const auto rung = static_cast<uint16_t>(doorbell_.read(send_counter_word));
    if (rung == rung_)
        return;
    // An idle queue starts its schedule anew, so that the time without work is not made up for in
    // a burst. This has to precede the change of rung_, on which has_work() depends.
    if (!has_work()) {
        pacer_.postpone_to(now);
    } else if (pacer_.is_behind(now)) {
        // With no room to remember it, the doorbell is read again in a later turn.
        if (late_doorbells_seen_ - late_doorbells_reached_ == late_doorbells_.size())
            return;
        // Both counts run on, and the remainder picks the slot: with 300 seen and 290 reached, 10
        // are pending and the next goes to slot 44.
        late_doorbells_[late_doorbells_seen_++ % late_doorbells_.size()] = {.time = now,
                                                                            .first_entry = rung_};
    }
    rung_ = rung;
}

const SendEntry& SendQueue::present_entry() const
{
    return *reinterpret_cast<const SendEntry*>(ring_.entry(consumed_));
}

bool SendQueue::is_well_formed(const SendEntry& entry) const
{
    // A slot that still holds an entry of the previous lap of the ring has an older counter, and
    // fails here.
    if (entry.counter() != consumed_ || entry.queue_number() != number())
        return false;
    // A segment count below the leading ones wraps to a huge number, which the comparisons below
    // refuse.
    const uint32_t data_segments = entry.segment_count() - SendEntry::leading_segments;
    switch (entry.opcode) {
    case SendOpcode::packet:
        return entry.modifier == 0 && (data_segments == 1 || data_segments == 2) && entry.inline_size == 0;
    case SendOpcode::multi_packet:
        return allows_multi_packet_ && entry.modifier == 1 && data_segments == 1 && entry.inline_size == 0;
    case SendOpcode::dummy:
        return entry.modifier == 0 && entry.segment_count() == 3;
    }
    return false;
}

void SendQueue::send_next_packet(const SendEntry& entry, uint64_t now)
{
    pacer_.take_packet_turn(now);
    // The place is read before commit() counts the frame, so it starts from 0. On the in-process
    // wire the flag stays false, and no departure is noted.
    if (port_.wire_is_real() && !std::exchange(awaits_departure_, true))
        first_frame_in_turn_ = port_.sender().frames_in_turn();

    std::optional<WorkError> error;
    bool is_last = true;
    if (entry.opcode == SendOpcode::packet) {
        const size_t count = entry.segment_count() == SendEntry::leading_segments + 1 ? 1 : 2;
        error = send_packet(entry, {entry.data, count});
    } else {
        const DataSegment all = entry.data[0];
        // An entry of 3000 bytes with a packet size of 1400 goes out as 1400, 1400 and 200. A
        // packet size of 0 gives an empty part, which send_packet() refuses, so that the entry
        // fails instead of staying present for ever.
        const uint32_t size = std::min<uint32_t>(entry.packet_size, all.length - bytes_sent_);
        const DataSegment part{.length = size, .key = all.key, .address = all.address + bytes_sent_};
        error = send_packet(entry, {&part, 1});
        bytes_sent_ += size;
        is_last = bytes_sent_ >= all.length;
    }

    if (error)
        fail(entry, *error);
    else if (is_last)
        finish(entry);
}

std::optional<WorkError> SendQueue::send_packet(const SendEntry& entry, std::span<const DataSegment> segments)
{
    // Each length is read once: the entry lies in memory that the library can still write to.
    std::array<size_t, 2> lengths{};
    for (size_t i = 0; i < segments.size(); ++i)
        lengths[i] = segments[i].length;
    const size_t size = lengths[0] + lengths[1];
    if (size < ethernet_header_size || size > Sender::max_frame_size)
        return WorkError::length;

    // The frame is gathered straight into the batch's buffer. Only commit() moves the buffer on,
    // so a return before it leaves nothing behind, and the next frame takes the same place.
    const std::span<uint8_t> frame = port_.sender().reserve(size);
    for (size_t i = 0, filled = 0; i < segments.size(); filled += lengths[i++]) {
        if (!memory_.gather(segments[i].key, segments[i].address, frame.subspan(filled, lengths[i])))
            return WorkError::protection;
    }
    const ChecksumOffloads offloads{.ipv4 = (entry.checksum_flags & SendEntry::ipv4_checksum_flag) != 0,
                                    .udp = (entry.checksum_flags & SendEntry::udp_checksum_flag) != 0};
    port_.sender().commit(frame, fill_checksums(frame, offloads));
    return std::nullopt;
}

void SendQueue::finish(const SendEntry& entry)
{
    if (entry.wants_completion())
        complete(entry, CompletionOpcode::sent, port_.now().timestamp(timestamp_format_));
    reach_next_entry();
}

void SendQueue::fail(const SendEntry& entry, WorkError error)
{
    state_ = QueueState::error;
    completed_ahead_ = !entry.wants_completion();
    // This completion is written even if the entry asked for none. It reports consumed_, so it has
    // to come before the step to the next entry.
    complete(entry, CompletionOpcode::send_error, static_cast<uint64_t>(error));
    reach_next_entry();
}

void SendQueue::discard(const SendEntry& entry)
{
    // The order of the tests matters: only an entry that wants a completion may use up the flag.
    // If entry 5 failed unasked and only 7 and 8 ask, 7 gets none, as the error of 5 stands for
    // it, and 8 is flushed if the queue does that.
    if (entry.wants_completion() && !std::exchange(completed_ahead_, false) && flushes_in_error_)
        complete(entry, CompletionOpcode::send_error, static_cast<uint64_t>(WorkError::flushed));
    reach_next_entry();
}

void SendQueue::complete(const SendEntry& entry, CompletionOpcode opcode, uint64_t timestamp)
{
    // Whoever sees the completion may take it that the packets before it have left.
    port_.sender().flush();
    port_.complete(*completions_, opcode,
                   {.user_index = user_index_,
                    .timestamp = timestamp,
                    .tag = static_cast<uint32_t>(entry.opcode) << 24 | number(),
                    .counter = consumed_});
}

void SendQueue::reach_next_entry()
{
    // The entries come from the library's core.
    constexpr uint32_t entries_ahead = 8;
    kestrova::prefetch(ring_.entry(consumed_ + entries_ahead), sizeof(SendEntry));

    ++consumed_;
    bytes_sent_ = 0;
    if (late_doorbells_reached_ == late_doorbells_seen_)
        return;
    const LateDoorbell& late = late_doorbells_[late_doorbells_reached_ % late_doorbells_.size()];
    // Comparing the oldest is enough: they are stored in the order of their entries, and no two
    // pending ones begin at the same entry, since each moved rung_ on.
    if (late.first_entry == consumed_) {
        pacer_.postpone_to(late.time);
        ++late_doorbells_reached_;
    }
}

} // namespace nibx
