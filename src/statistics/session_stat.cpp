/*
 * Queues description events in a ring and gives the collector copies of the live counters. The
 * ring is used under ring_mutex_; the counters are relaxed atomics read without a lock, so
 * counting is not held up, but the values in one snapshot may stem from slightly different
 * moments.
 */
#include "statistics/session_stat.h"

#include "core/exceptions.h"
#include "core/library_context.h"
#include "core/log.h"
#include "core/options.h"
#include "device/mem_allocator.h"
#include "platform/thread.h"

namespace kestrova {
namespace {

std::span<uint8_t> allocate_ring(MemAllocator& allocator)
{
    constexpr size_t wanted_size = size_t{2} << 20;
    uint64_t size = 0;
    uint8_t* block = allocator.simpleNewAlloc(wanted_size, size);
    if (!block) {
        KV_LOG_AS("session_stat", error, "No memory for session stat buffer sz={}", wanted_size);
        throw KestrovaException{"No memory for session stat buffer", KVX_ERR_OUT_OF_MEMORY};
    }
    // The ring spans the size that the allocator reports, not the size asked for.
    return {block, size};
}

/// The application's thread goes on counting while the collector copies the record's bytes.
template <typename Record>
void send_snapshot(const session_stat::Sink& sink, const Record& live)
{
    const Record snapshot = live;
    // The sink sees a local copy that ends with this call. To keep the record, it must copy
    // header.length bytes.
    sink(snapshot.header);
}

} // namespace

template <typename Record>
void session_stat::stamp(Record& record) const
{
    // The size of the full record type, such as 568 for a description, tells push_msg how much to
    // copy from behind the header reference.
    record.header.length = sizeof record;
    record.header.session_id = session_id_;
    // This is the calling thread: the constructing one for the counters, the one in add_record for
    // an event.
    record.header.thread_id = platform::current_thread_id();
    record.header.process_id = library_context().process_id;
}

// Members are initialised in the order of their declaration, so allocator_ must stay declared
// before ring_, whose memory it provides.
session_stat::session_stat(uint16_t session_id, Direction direction)
    : session_id_{session_id},
      allocator_{init_large_pages()},
      ring_{allocate_ring(*allocator_), indices_, "Stat"}
{
    stamp(summary);
    stamp(chunks);
    stamp(received);
    for (TransmitRecord& stream : streams)
        stamp(stream);
    chunks.direction = direction;
}

// Defined here because the header only declares MemAllocator, and unique_ptr needs the complete
// type to delete it.
session_stat::~session_stat() = default;

void session_stat::add_record(DescriptionRecord record)
{
    if (!library_options().enable_statistics)
        return;
    stamp(record);
    const std::lock_guard guard{ring_mutex_};
    ring_.push_msg(record.header);
}

bool session_stat::pop(AnyRecord& record)
{
    // Locked for one record at a time, so the sink in collect runs without the mutex and does not
    // block add_record.
    const std::lock_guard guard{ring_mutex_};
    return ring_.pop(record);
}

void session_stat::collect(const Sink& sink)
{
    for (AnyRecord event; pop(event);)
        sink(event.header);

    send_snapshot(sink, chunks);
    // stream_count must not exceed 2, the size of the array.
    for (const TransmitRecord& stream : std::span{streams}.first(stream_count))
        send_snapshot(sink, stream);
    if (chunks.direction == Direction::receive)
        send_snapshot(sink, received);
}

SummaryRecord session_stat::final_summary(uint32_t status) const
{
    SummaryRecord totals = summary;
    // Replaces the totals in the copy only. Counters that were never written are 0, so both
    // directions and both streams can be added without asking which are in use.
    totals.packets = received.packets.value();
    totals.bytes = received.bytes.value();
    for (const TransmitRecord& stream : streams) {
        totals.packets += stream.packets.value();
        totals.bytes += stream.bytes.value();
    }
    totals.status = status;
    return totals;
}

} // namespace kestrova
