// The packet path of a receive stream: from the ring's completions to the record of one chunk.
#include "rx/session_rx.h"

#include "core/exceptions.h"
#include "core/library_context.h"
#include "core/log.h"
#include "platform/time.h"
#include "util/spin_lock.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrova {
namespace {

/// Packets for one poll: enough to make the calls and the look at the clock vanish from the cost of each.
constexpr size_t batch_size = 64;

bool exit_requested()
{
    return library_context().signal_received.load(std::memory_order_relaxed);
}

class Deadline {
public:
    // Fixes the end once, so that later polls compare with one absolute time: 1500 us become now +
    // 1,500,000 ns. For a timeout of zero or less, has_passed() does not read the clock at all.
    explicit Deadline(int32_t timeout_us)
        : time_ns_{timeout_us > 0 ? platform::monotonic_time_ns() + timeout_us * ns_per_us : none}
    {}

    bool has_passed() const { return time_ns_ != none && platform::monotonic_time_ns() >= time_ns_; }

private:
    static constexpr uint64_t none = 0;
    static constexpr uint64_t ns_per_us = 1000;

    uint64_t time_ns_;
};

void clear(kvx_in_completion& record)
{
    std::memset(&record, 0, offsetof(kvx_in_completion, packet_info));
}

void clear(kvn_input_completion& record)
{
    record = {};
}

void point_at(kvx_in_completion& record, void* payload, void* header)
{
    record.payload_ptr = payload;
    record.header_ptr = header;
}

/// In the order of the sub-blocks.
void point_at(kvn_input_completion& record, void* payload, void* header)
{
    record.addrs[0] = header ? header : payload;
    record.addrs[1] = header ? payload : nullptr;
}

} // namespace

// What one call gathers. It lives in next_chunk() and not in gather(), so that it survives an
// exception thrown by a poll and can still be reported.
struct SessionRX::Chunk {
    ChunkExtent extent;
    /// On a striding ring: where the first packet lands.
    uint32_t first_stride = 0;
    /// Raw, of the packets that came first and last.
    uint64_t first_timestamp = 0;
    uint64_t last_timestamp = 0;
    bool reached_end_of_buffer = false;
};

kvx_status_t SessionRX::kvx_in_get_next_chunk(kvx_in_completion* record)
{
    return record ? next_chunk(*record) : next_chunk(completion_);
}

template <typename Record>
kvx_status_t SessionRX::next_chunk(Record& record)
{
    // Cleared before the checks, so that a refused or empty call leaves zeros and not the previous
    // chunk.
    clear(record);
    const uint32_t flows = attached_flows_.load(std::memory_order_acquire);
    if (flows == 0)
        return KVX_ERR_NO_FLOW;
    if (!ring_->has_queues()) {
        KV_LOG_AS("kvx_in_get_next_chunk", error, "attached number: {} is hw ready: {}", flows, false);
        return KVX_ERR_NO_FLOW;
    }

    // Read before gather() polls: by the time of report() the cursor stands where the chunk ended,
    // not where it began.
    Chunk chunk{.first_stride = ring_->stride_cursor().index()};
    try {
        const kvx_status_t status = gather(chunk);
        report(chunk, record);
        return status;
    } catch (const HwException&) {
        report(chunk, record);
        throw;
    }
}

kvx_status_t SessionRX::gather(Chunk& chunk)
{
    const Deadline deadline{moderation_.timeout_us};
    // At least one packet and at most one per stride: with 4096 strides a maximum of 0 becomes 1,
    // and 10000 becomes 4096.
    const uint64_t most = std::clamp<uint64_t>(moderation_.max_packets, 1, layout_->geometry.strides());
    std::array<RxPacket, batch_size> batch;
    for (;;) {
        // Shrinks with the room left: for a maximum of 100 the first poll may take 64 packets and
        // the next 36. The chunk cannot pass its maximum, so the test for equality below is
        // enough.
        const auto room = std::span{batch}.first(std::min<uint64_t>(most - chunk.extent.packets, batch_size));
        const Polled polled =
            layout_->is_dpp() ? ring_->poll_dpp(chunk.extent, room) : ring_->poll(chunk.extent, room);
        // Done before the result is looked at, so that packets that came along with an end of
        // buffer or a gap are still recorded. take_in() needs at least one packet.
        if (polled.packets != 0)
            take_in(chunk, room.first(polled.packets));

        switch (polled.result) {
        case PollResult::packet:
            if (chunk.extent.packets == most)
                return KVX_OK;
            break;
        case PollResult::nothing:
            // With min_packets at 0, one poll of an idle ring ends the call with KVX_OK and no
            // packets.
            if (chunk.extent.packets >= moderation_.min_packets)
                return KVX_OK;
            cpu_relax();
            break;
        case PollResult::rejected:
            statistics_->received.unusable_completions += 1;
            return KVX_ERR_COMPLETION_REJECTED;
        case PollResult::end_of_buffer:
            chunk.reached_end_of_buffer = true;
            return KVX_OK;
        case PollResult::gap:
            return KVX_OK;
        }
        // Running out of time is no error: the chunk ends with what it has, even below
        // min_packets.
        if (exit_requested() || deadline.has_passed())
            return KVX_OK;
    }
}

void SessionRX::take_in(Chunk& chunk, std::span<const RxPacket> packets)
{
    // The poll has already added its packets to the extent, so the two counts agree just for the
    // first batch: 64 and 64, then 100 and 36.
    if (chunk.extent.packets == packets.size())
        chunk.first_timestamp = packets.front().raw_timestamp;
    chunk.last_timestamp = packets.back().raw_timestamp;
    filler_->fill_packet_info(packets);
}

template <typename Record>
void SessionRX::report(const Chunk& chunk, Record& record)
{
    const StrideCursor cursor = ring_->stride_cursor();
    statistics_->received.strides_before_wqe = cursor.before_wqe;
    statistics_->received.strides_used_in_wqe = cursor.used_in_wqe;

    // An empty chunk still publishes the cursor above, but leaves the packet counters and the
    // cleared record alone.
    const uint32_t packets = chunk.extent.packets;
    if (packets == 0)
        return;
    statistics_->received.packets += packets;
    statistics_->received.bytes += chunk.extent.bytes;
    statistics_->chunks.packets += packets;

    filler_->finish_chunk(packets, chunk.extent.prepended);

    uint32_t first_stride = chunk.first_stride;
    bool ends_the_buffer = chunk.reached_end_of_buffer;
    if (layout_->is_dpp()) {
        // The sequence number names the place, and the masks need powers of two. With 1024 strides
        // and positions, 24 packets from sequence 1000 start at stride 1000 and end at 1024, which
        // masks to 0: the end of the buffer.
        const uint32_t sequence = chunk.extent.first_sequence;
        first_stride = sequence & (layout_->geometry.strides() - 1);
        // Also a chunk that began at the last position, and could still grow backwards then.
        ends_the_buffer = ((sequence + packets) & (layout_->positions() - 1)) == 0;
    }

    record.packet_count = packets;
    record.first_sequence = chunk.extent.first_sequence;
    record.end_flags = ends_the_buffer || packets == moderation_.max_packets ? KVX_IN_CHUNK_END : 0;
    record.first_timestamp = convertor_->convert(chunk.first_timestamp);
    record.last_timestamp = convertor_->convert(chunk.last_timestamp);
    point_at(record, layout_->payload_at(first_stride), layout_->header_at(first_stride));
}

} // namespace kestrova
