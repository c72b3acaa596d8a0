// The statistics of one session: a ring for its event records, and the counters that it keeps current.
#pragma once

#include "statistics/record_ring.h"
#include "statistics/stat_record.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrova {

class MemAllocator;

/// A session holds this by shared pointer and offers it as `statistics()`. The collector takes a reference to
/// it and never one to the session, so a stream is always torn down by the call that destroys it.
class session_stat {
public:
    using Sink = std::function<void(const stat_record&)>;

    /// Stamps the headers of all records. Throws KestrovaException when there is no memory for the ring.
    session_stat(uint16_t session_id, Direction direction);
    ~session_stat();

    /// Queues an event for the collector; not for the packet path. Nothing happens while statistics are off.
    void add_record(DescriptionRecord record);

    /// For the collector: passes on the queued events, then a snapshot of the counters.
    void collect(const Sink& sink);

    /// For the collector: the summary, with the totals as they stand.
    SummaryRecord final_summary(uint32_t status) const;

    /// The plain members of these are set before the session enters its registry.
    SummaryRecord summary;
    ChunkRecord chunks;
    /// A transmit session's primary and duplicate stream, of which stream_count exist.
    std::array<TransmitRecord, 2> streams;
    uint32_t stream_count = 0;
    /// Used by a receive session only.
    ReceiveRecord received;

private:
    template <typename Record>
    void stamp(Record& record) const;

    bool pop(AnyRecord& record);

    const uint16_t session_id_;
    std::unique_ptr<MemAllocator> allocator_;
    RingIndices indices_;
    RecordRing ring_;
    /// Flows may be attached from several threads, and an overrun overwrites what the collector is reading.
    std::mutex ring_mutex_;
};

} // namespace kestrova
