// How much memory a transmit stream takes, worked out before any of it is allocated, and whether the host can
// give that much. A stream that it cannot hold is refused before its first ring, and not after the host's
// memory has gone into header strides and chunks, or a container has been pushed past its limit.
#pragma once

#include "platform/memory.h"

#include <kestrova/status.h>

#include <cstdint>

namespace kestrova {

/// What a stream's memory grows with. Every count is as the application gave it, so a product may pass what a
/// uint64_t holds; the footprint then says so.
struct StreamShape {
    uint64_t packet_slots = 0;
    uint64_t chunks = 0;
    /// The primary, and the duplicate where there is one: each has a ring and a gather pair for each slot.
    uint32_t paths = 1;
    /// Of all rings together.
    uint64_t header_bytes_per_slot = 0;
    /// What the library allocates for the regions that have no address.
    uint64_t own_area = 0;
    /// The fixed part of a chunk.
    uint64_t chunk_record = 0;
    /// The sizes that a chunk keeps for each slot, of 2 bytes each.
    uint32_t sizes_per_slot = 0;
    /// The queues of one path's ring, and what the stream's making and running take beside
    /// (`stream_running_need`).
    platform::MemoryNeed path_queues;
    platform::MemoryNeed running;
};

/// In bytes; each part and the total stop at the most that a uint64_t holds.
struct StreamFootprint {
    uint64_t header_strides = 0;
    uint64_t own_area = 0;
    uint64_t chunks = 0;
    /// The queues of every path, the threads and the records of the stream: what becomes resident.
    uint64_t queues_and_running = 0;
    /// What becomes resident, all told.
    uint64_t total = 0;
    /// The address space that the stream maps, which is more: its queues have room that is never touched.
    uint64_t mapped = 0;
};

StreamFootprint stream_footprint(const StreamShape& shape);

/// KVX_ERR_OUT_OF_MEMORY, with an error line, unless the host can hold the stream now.
kvx_status_t check_room(const StreamShape& shape, const char* log_name);

} // namespace kestrova
