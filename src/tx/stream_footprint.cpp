#include "tx/stream_footprint.h"

#include "core/log.h"
#include "device/host_memory.h"
#include "tx/wqe.h"
#include "util/saturate.h"

#include <algorithm>

namespace kestrova {
namespace {

constexpr uint64_t size_bytes = sizeof(uint16_t);

uint64_t sum(uint64_t one, uint64_t other)
{
    return saturate<uint64_t>(uint128{one} + other);
}

uint64_t product(uint64_t one, uint64_t other)
{
    return saturate<uint64_t>(uint128{one} * other);
}

} // namespace

StreamFootprint stream_footprint(const StreamShape& shape)
{
    // A chunk keeps a gather pair for each slot on each path, beside the sizes.
    const uint64_t slot_bytes =
        sum(uint64_t{shape.paths} * sizeof(PacketScatterPair), uint64_t{shape.sizes_per_slot} * size_bytes);
    StreamFootprint footprint{
        .header_strides = product(shape.packet_slots, shape.header_bytes_per_slot),
        .own_area = shape.own_area,
        .chunks = sum(product(shape.packet_slots, slot_bytes), product(shape.chunks, shape.chunk_record)),
        .queues_and_running = sum(product(shape.paths, shape.path_queues.resident), shape.running.resident),
    };
    const uint64_t packets = sum(sum(footprint.header_strides, footprint.own_area), footprint.chunks);
    footprint.total = sum(packets, footprint.queues_and_running);
    footprint.mapped =
        sum(packets, sum(product(shape.paths, shape.path_queues.mapped), shape.running.mapped));
    return footprint;
}

kvx_status_t check_room(const StreamShape& shape, const char* log_name)
{
    const StreamFootprint footprint = stream_footprint(shape);
    const platform::AvailableMemory host = host_memory();
    const platform::MemoryNeed need{.resident = footprint.total, .mapped = footprint.mapped};
    if (!platform::has_memory_for(need, host)) {
        KV_LOG_AS(
            log_name, error,
            "a stream of {} packet slots needs {} bytes of memory ({} for header strides, {} for the "
            "blocks given no address, {} for chunks, {} for its queues, threads and records), more than "
            "the {} that the host has available",
            shape.packet_slots, footprint.total, footprint.header_strides, footprint.own_area,
            footprint.chunks, footprint.queues_and_running, platform::bytes_to_give(host));
        return KVX_ERR_OUT_OF_MEMORY;
    }
    if (!platform::has_address_space_for(need, host)) {
        KV_LOG_AS(log_name, error,
                  "a stream of {} packet slots needs {} bytes of address space (its {} bytes of memory, and "
                  "the room that its queues and threads map beside), more than the {} that the process's "
                  "limit of address space leaves",
                  shape.packet_slots, footprint.mapped, footprint.total, host.address_space.value_or(0));
        return KVX_ERR_OUT_OF_MEMORY;
    }
    KV_LOG_AS(log_name, debug, "a stream of {} packet slots takes {} bytes of memory and maps {}",
              shape.packet_slots, footprint.total, footprint.mapped);
    return KVX_OK;
}

} // namespace kestrova
