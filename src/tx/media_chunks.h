// Cuts the memory blocks of a media stream into chunks.
#pragma once

#include "device/mem_allocator.h"
#include "tx/chunk.h"
#include "tx/ring_tx.h"

#include <kestrova/output_media.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrova {

struct MediaChunks {
    std::vector<std::unique_ptr<StaticChunk>> chunks;
    /// What was taken from the allocator, for the blocks that have no address.
    uint64_t allocated_bytes = 0;
};

/// What the library allocates for the regions that the application gave no address; the most that a
/// uint64_t holds when that is more.
uint64_t own_area_bytes(const kvx_buffer_attr& attributes);

/// Throws std::invalid_argument or ParamException, with an error line, for blocks that cannot be cut into
/// chunks of at most `max_packets`; it reads the blocks' sizes and makes nothing.
void check_media_blocks(const kvx_buffer_attr& attributes, uint32_t max_packets);

/// Registers the payload memory with each ring, takes the rings' header strides, and gives each ring its
/// multi-packet layout or turns that off. Throws std::invalid_argument, ParamException and std::bad_alloc.
MediaChunks make_media_chunks(const kvx_buffer_attr& attributes, Rings rings, MemAllocator& allocator);

} // namespace kestrova
