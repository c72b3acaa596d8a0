#include "tx/stream_footprint.h"

#include "core/log.h"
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

} // namespace

StreamFootprint stream_footprint(const StreamShape& shape)
{
    // A chunk keeps a gather pair for each slot on each path, beside the sizes.
    const uint64_t slot_bytes =
        sum(uint64_t{shape.paths} * sizeof(PacketScatterPair), uint64_t{shape.sizes_per_slot} * size_bytes);
    StreamFootprint footprint{
        .header_strides = saturate<uint64_t>(uint128{shape.packet_slots} * shape.header_bytes_per_slot),
        .own_area = shape.own_area,
        .chunks = sum(saturate<uint64_t>(uint128{shape.packet_slots} * slot_bytes),
                      saturate<uint64_t>(uint128{shape.chunks} * shape.chunk_record)),
    };
    footprint.total = sum(sum(footprint.header_strides, footprint.own_area), footprint.chunks);
    return footprint;
}

kvx_status_t check_room(const StreamShape& shape, const char* log_name)
{
    const StreamFootprint footprint = stream_footprint(shape);
    const platform::AvailableMemory host = platform::available_memory();
    if (platform::host_can_hold(footprint.total, host))
        return KVX_OK;
    KV_LOG_AS(
        log_name, error,
        "a stream of {} packet slots needs {} bytes of memory ({} for header strides, {} for the blocks "
        "given no address, {} for chunks), more than the {} that the host has available",
        shape.packet_slots, footprint.total, footprint.header_strides, footprint.own_area, footprint.chunks,
        platform::bytes_to_give(host));
    return KVX_ERR_OUT_OF_MEMORY;
}

} // namespace kestrova
