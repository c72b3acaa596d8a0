/*
 * Moves a stream's chunks between queues by relinking them, while `chunks_` alone owns them. A
 * media stream's chunk goes from free to user to poll and back, and each step forward takes the
 * front of its queue, so chunks complete in the order in which they were handed out. Skipped
 * chunks wait aside until `next_to_return_` comes to their index.
 */
#include "tx/chunk_mgr.h"

#include "core/log.h"
#include "tx/media_chunks.h"

#include <stdexcept>
#include <utility>

namespace kestrova {

ChunkMgr::ChunkMgr(const kvx_buffer_attr& attributes, Rings rings) : allocator_{init_large_pages()}
{
    KV_LOG(debug,
           "creating chunkmgr mem_block_array_len: {} m_chunk_size_in_stride: {} data_stride_size: {}, app "
           "header {}",
           attributes.mem_block_array_len, attributes.chunk_size_in_strides, attributes.data_stride_size,
           attributes.app_hdr_stride_size);
    MediaChunks made = make_media_chunks(attributes, rings, *allocator_);
    allocated_bytes_ = made.allocated_bytes;
    for (std::unique_ptr<StaticChunk>& chunk : made.chunks)
        add_chunk(std::move(chunk));
}

void ChunkMgr::check_packets_per_chunk(uint64_t packets_per_chunk, uint32_t limit)
{
    if (packets_per_chunk <= limit)
        return;
    KV_LOG_AS("is_chunk_sz_valid", error, "ring: {} m_chunk_size_in_stride {} cannot be more than {}", 0,
              packets_per_chunk, limit);
    throw std::invalid_argument{"m_chunk_size_in_stride to big"};
}

/// The stream held the chunk to the queue that it asked for; the queue that it got may be smaller.
ChunkMgr::ChunkMgr(uint64_t packets_per_chunk, uint64_t chunk_count, RingTX& ring)
{
    // The check has to come before the cast: the limit is a 32-bit value, so a count that passes
    // it is not cut short.
    check_packets_per_chunk(packets_per_chunk, ring.sender().get_max_packets());
    const auto capacity = static_cast<uint32_t>(packets_per_chunk);
    chunks_.reserve(chunk_count);
    for (uint64_t made = 0; made < chunk_count; ++made)
        add_chunk(std::make_unique<DynamicChunk>(capacity, ring.get_net_addr(capacity)));
    KV_LOG(debug, "actual_q size: {} free_q size: {}, total stride num: {}", chunks_.size(), free_q_.size(),
           packets_per_chunk * chunk_count);
}

void ChunkMgr::add_chunk(std::unique_ptr<Chunk> chunk)
{
    free_q_.push_back(chunks_.emplace_back(std::move(chunk)).get());
}

Chunk* ChunkMgr::cycle_free_to_user_q()
{
    Chunk* const chunk = pop_free_chunk();
    if (chunk)
        user_q_.push_back(chunk);
    return chunk;
}

void ChunkMgr::cycle_user_to_poll_q()
{
    poll_q_.push_back(user_q_.pop_front());
}

void ChunkMgr::cycle_poll_to_free_q()
{
    Chunk* const chunk = poll_q_.pop_front();
    free_q_.push_back(chunk);
    // This may equal the number of chunks; the wrap is applied on comparison. With 4 chunks, the
    // return of chunk 3 gives 4, and 4 % 4 is chunk 0.
    next_to_return_ = chunk->index() + 1;
    release_skipped_chunks();
}

void ChunkMgr::cancel_unsent_chunks()
{
    // Back to front on both sides keeps the order: user 2, 3 and free 4, 5 become free 2, 3, 4, 5.
    while (!user_q_.empty())
        free_q_.push_front(user_q_.pop_back());
}

void ChunkMgr::skip_chunks(size_t count)
{
    for (; count != 0; --count)
        skipped_.push_back(free_q_.pop_front());
    // With nothing in flight, no completion is coming to release them.
    release_skipped_chunks();
}

/// Applications tie each chunk to a place in their frames, so the chunks always come round in order.
void ChunkMgr::release_skipped_chunks()
{
    // If chunk 0 is in flight while 1 and 2 are skipped, the return of 0 releases both, since each
    // release advances the index.
    while (!skipped_.empty() && skipped_.front()->index() == next_to_return_ % chunks_.size()) {
        next_to_return_ = skipped_.front()->index() + 1;
        free_q_.push_back(skipped_.pop_front());
    }
}

} // namespace kestrova
