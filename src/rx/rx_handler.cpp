/*
 * Turns completion entries into batches of packets and gives used entries back to the adapter
 * through doorbells. A poll walks the queue from consumer_counter_ and adds to the caller's chunk
 * only at its end, so a poll that throws leaves the chunk as it was. In the striding handler a
 * finished WQE triggers both doorbells, first for its completions and then for the reposted
 * descriptor. The placement handler posts nothing here and publishes its counter once per poll
 * that consumed something. Teardown runs the same polls into scratch batches until nothing waits
 * or an entry fails.
 */
#include "rx/rx_handler.h"

#include "core/exceptions.h"
#include "core/log.h"
#include "rx/stream_options.h"
#include "util/byte_order.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace kestrova {
namespace {

struct ReceiveWqe {
    uint8_t reserved[16];
    be32 byte_count;
    be32 lkey;
    be64 address;
};
// Entries are copied whole into the queue memory that the adapter reads, so 16 + 4 + 4 + 8 bytes
// must add up without padding.
static_assert(sizeof(ReceiveWqe) == 32);

constexpr uint32_t producer_counter_mask = 0xFFFF;
constexpr size_t drain_batch = 64;

RxPacket packet_of(const Cqe& cqe, uint16_t size, uint32_t info_index)
{
    return {.raw_timestamp = std::bit_cast<uint64_t>(cqe.timestamp),
            .flow_tag = cqe.flow_tag(),
            .info_index = info_index,
            .size = size};
}

/// The running byte counter of a placement queue wraps modulo 2^32 - 1.
uint32_t bytes_between(uint32_t previous, uint32_t current)
{
    // The uint32_t subtraction wraps modulo 2^32, one more than the counter does, so a wrapped
    // difference is one too large. From 4294967294 to 99 it yields 101, less 1 is the true 100.
    return current - previous - (current < previous ? 1 : 0);
}

} // namespace

RxHandler::RxHandler(const RqRecord& rq, const kvx_cq& cq, std::vector<WqeDescriptor> descriptors,
                     uint32_t strides_per_wqe)
    : cq_{cq}, rq_{rq}, descriptors_{std::move(descriptors)}, strides_per_wqe_{strides_per_wqe}
{
    KV_LOG(debug, "got CQ parameters: buf {} cqe_size {} cqn {:#x}, cq_size {:#x}, db {}",
           static_cast<void*>(cq.buffer), cq.entry_size, cq.cqn, cq.entry_count,
           static_cast<void*>(cq.doorbell_record));
    KV_LOG(debug, "got RQ parameters: buf {} db {}, stride {}, wqe_cnt {}, m_wqe_idx {}, user wqes {}",
           static_cast<void*>(rq.wqe_buffer), static_cast<void*>(rq.doorbell_record), rq.wqe_stride,
           rq.wqe_count, wqe_idx_, descriptors_.size());
    post_wqes(static_cast<uint32_t>(descriptors_.size()));
}

Polled RxHandler::poll_cqe(ChunkExtent& chunk, std::span<RxPacket> packets)
{
    // The loop works on copies: behind each acquire, members would be read from memory again.
    const kvx_cq cq = cq_;
    const uint32_t first_index = chunk.packets;
    uint32_t counter = consumer_counter_;
    uint32_t count = 0;
    uint64_t bytes = 0;
    PollResult result = PollResult::packet;
    while (count < packets.size() && result == PollResult::packet) {
        const Cqe* cqe = next_cqe(cq, counter);
        if (!cqe) {
            result = PollResult::nothing;
            break;
        }
        // With packets already in hand the entry stays unconsumed and those packets are reported
        // first. The next poll meets it again with count at 0 and throws.
        if (cqe->opcode() != CqeOpcode::receive) [[unlikely]] {
            if (count != 0)
                break;
            fail_on(*cqe, __func__);
        }
        // The member has to move before finish_wqe(), which publishes it to the adapter.
        consumer_counter_ = ++counter;

        const bool filler = cqe->is_filler();
        if (!filler && cqe->checksums_good()) [[likely]] {
            const uint16_t size = cqe->packet_length();
            packets[count] = packet_of(*cqe, size, first_index + count);
            bytes += size;
            ++count;
        } else {
            result = PollResult::rejected;
        }

        // Last, because finishing the WQE gives this entry back to the adapter too.
        cursor_.used_in_wqe = cqe->wqe_counter + 1u;
        if (cursor_.used_in_wqe >= strides_per_wqe_ || filler) [[unlikely]] {
            // A rejected entry keeps its result even when it finished the buffer's last WQE; the
            // cursor is then back at 0.
            if (finish_wqe() && result == PollResult::packet)
                result = PollResult::end_of_buffer;
        }
    }
    chunk.packets += count;
    chunk.bytes += bytes;
    return {count, result};
}

bool RxHandler::finish_wqe()
{
    // Completion entries are freed before the WQE is posted, since new receives need room for
    // their completions. The descriptor must be reposted before wqe_idx_ moves on, because
    // post_wqes() starts at that index.
    publish_consumer_counter();
    post_wqes(1);
    const bool wrapped = ++wqe_idx_ == descriptors_.size();
    if (wrapped)
        wqe_idx_ = 0;
    // The strides used start again at 0. With 8 strides per WQE, moving on to descriptor 2 makes
    // the cursor's index 16.
    cursor_ = {.before_wqe = wqe_idx_ * strides_per_wqe_};
    return wrapped;
}

void RxHandler::post_wqes(uint32_t count)
{
    // The queue has a power of two of slots, the buffer any number of descriptors: they go round separately.
    for (const WqeDescriptor& descriptor : std::span{descriptors_}.subspan(wqe_idx_, count)) {
        const ReceiveWqe wqe{
            .byte_count = descriptor.byte_count, .lkey = descriptor.lkey, .address = descriptor.address};
        // With 3 descriptors and 4 slots, the first posting fills slots 0 to 2. Descriptor 0 then
        // goes into slot 3 and descriptor 1 into slot 0.
        const size_t slot = producer_counter_++ & (rq_.wqe_count - 1);
        std::memcpy(rq_.wqe_buffer + slot * rq_.wqe_stride, &wqe, sizeof wqe);
    }
    // Rung after the copies, because it tells the adapter that the entries may be read. The
    // counter runs on over 32 bits and only its low 16 are written, so 65536 is published as 0.
    write_doorbell(rq_.doorbell_record, producer_counter_ & producer_counter_mask);
}

void RxHandler::publish_consumer_counter()
{
    write_doorbell(cq_.doorbell_record, consumer_counter_ & Cqe::low_24_bits);
}

void RxHandler::fail_on(const Cqe& cqe, const char* poll_name)
{
    // Consumed before the throw, or each later poll would fail on the same entry. The doorbell is
    // left alone, and the next publication covers this step.
    ++consumer_counter_;
    if (cqe.opcode() == CqeOpcode::receive_error) {
        const CqeSyndromes error = cqe.syndromes();
        KV_LOG_AS(poll_name, error, "wqe id {} cq_idx {} cq_size {}",
                  std::bit_cast<uint16_t>(cqe.wqe_counter), consumer_counter_, cq_.entry_count);
        KV_LOG_AS(poll_name, error,
                  "CQE response error, vendor syndrome =0x{:x}, HW syndrome 0x{:x}, HW syndrome type 0x{:x} "
                  "syndrome=0x{:x}",
                  error.vendor_syndrome, error.hw_syndrome, error.hw_syndrome_type, error.syndrome);
    }
    throw HwException{"RX poll failed", KVX_ERR_COMPLETION};
}

Polled RxHandler::poll_cqe_dpp(ChunkExtent&, std::span<RxPacket>)
{
    return {0, PollResult::nothing};
}

void RxHandler::cleanCq()
{
    try {
        // Each call starts with an empty chunk and consumes at least one entry if one waits, so
        // the loop advances even past a gap or a rejected entry. An error completion ends the
        // draining.
        while (discard_completions() != PollResult::nothing) {
        }
    } catch (const HwException& error) {
        KV_LOG(debug, "got exception while destroying RxHandler {}", error.what());
    }
}

PollResult RxHandler::discard_completions()
{
    ChunkExtent chunk;
    std::array<RxPacket, drain_batch> packets;
    return poll_cqe(chunk, packets).result;
}

RxHandlerDpp::RxHandlerDpp(const RqRecord& rq, const kvx_cq& cq, uint32_t strides, uint32_t sequence_mask)
    : RxHandler{cq}, strides_{strides}, position_mask_{placement_positions(strides, sequence_mask) - 1}
{
    KV_LOG(debug, "got CQ parameters: buf {} cqe_size {} cqn {:#x}, cq_size {}, db {} m_seqn_wa {}",
           static_cast<void*>(cq.buffer), cq.entry_size, cq.cqn, cq.entry_count,
           static_cast<void*>(cq.doorbell_record), position_mask_ + 1);
    KV_LOG(debug, "got RQ parameters: buf {} strides {}", static_cast<void*>(rq.wqe_buffer), strides);
}

Polled RxHandlerDpp::poll_cqe_dpp(ChunkExtent& gathered, std::span<RxPacket> packets)
{
    const kvx_cq cq = cq_;
    const uint32_t consumed_before = consumer_counter_;
    uint32_t counter = consumed_before;
    ChunkExtent chunk = gathered;
    uint32_t count = 0;
    PollResult result = PollResult::packet;
    while (count < packets.size() && result == PollResult::packet) {
        const Cqe* cqe = next_cqe(cq, counter);
        if (!cqe) {
            result = PollResult::nothing;
            break;
        }

        // A chunk is contiguous in memory, so it grows at either end but never around the buffer's.
        const uint32_t position = cqe->placement_sequence & position_mask_;
        // This makes the first packet of an empty chunk its own front, so it counts as appended.
        if (chunk.packets == 0)
            chunk.first_sequence = cqe->placement_sequence;
        // With 8 positions and a chunk of two packets from position 5, position 7 appends and
        // position 4 prepends. After 7 the sum is 8, which no position equals, and a front of 0
        // has no position before it.
        const uint32_t front = chunk.first_sequence & position_mask_;
        const bool appends = position == front + chunk.packets;
        if (!appends && position + 1 != front) {
            // The entry is not consumed, so a poll with an empty chunk picks it up again.
            result = PollResult::gap;
            break;
        }

        if (cqe->opcode() != CqeOpcode::receive) [[unlikely]] {
            if (count != 0)
                break;
            fail_on(*cqe, __func__);
        }
        consumer_counter_ = ++counter;

        const uint32_t running_bytes = cqe->byte_count;
        // The running count must be replaced for each consumed receive, also one that is rejected,
        // or the next size would include this one's bytes.
        const uint32_t size = bytes_between(std::exchange(running_byte_count_, running_bytes), running_bytes);
        if (size == 0) [[unlikely]] {
            result = PollResult::rejected;
            break;
        }

        // Appended packets count up from 0 and prepended ones down from strides_ - 1. With 3
        // packets of which 1 was prepended, the next appended one gets index 2.
        uint32_t info_index = chunk.packets - chunk.prepended;
        if (!appends) [[unlikely]] {
            --chunk.first_sequence;
            info_index = strides_ - ++chunk.prepended;
        } else if (position == position_mask_ && chunk.packets != 0) {
            // A chunk that starts in the last position is not ended here, since packets before it
            // can still be prepended.
            result = PollResult::end_of_buffer;
        }
        packets[count++] = packet_of(*cqe, static_cast<uint16_t>(size), info_index);
        ++chunk.packets;
        chunk.bytes += static_cast<uint16_t>(size);
    }
    // One doorbell covers the whole batch, and also a rejected entry that brought no packet.
    if (counter != consumed_before)
        publish_consumer_counter();
    gathered = chunk;
    return {count, result};
}

PollResult RxHandlerDpp::discard_completions()
{
    // An empty chunk accepts any position.
    ChunkExtent chunk;
    std::array<RxPacket, drain_batch> packets;
    return poll_cqe_dpp(chunk, packets).result;
}

} // namespace kestrova
