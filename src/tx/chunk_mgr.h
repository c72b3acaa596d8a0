// Owns the chunks of a stream. Each is in one place at a time: free, with the application, in flight, or set
// aside by a skip. A generic stream's chunk is in no queue while it is being filled.
#pragma once

#include "device/mem_allocator.h"
#include "tx/chunk.h"
#include "tx/kestrova_list.h"
#include "tx/ring_tx.h"

#include <kestrova/output_media.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrova {

/// It takes no lock: a stream has one driving thread at a time, and timers touch nothing but doorbells.
class ChunkMgr {
public:
    /// Cuts a media stream's memory into StaticChunks, and has the rings register what has no key yet. Throws
    /// std::invalid_argument or ParamException for attributes that it cannot use.
    ChunkMgr(const kvx_buffer_attr& attributes, Rings rings);

    /// Makes a generic stream's DynamicChunks. Throws std::invalid_argument when they are too large.
    ChunkMgr(uint64_t packets_per_chunk, uint64_t chunk_count, RingTX& ring);

    /// Throws std::invalid_argument, with an error line, for a generic chunk of more packets than `limit`.
    static void check_packets_per_chunk(uint64_t packets_per_chunk, uint32_t limit);

    size_t chunk_count() const { return chunks_.size(); }

    /// The memory for the blocks that the application gave no address.
    uint64_t allocated_bytes() const { return allocated_bytes_; }

    const KestrovaList<Chunk>& free_q() const { return free_q_; }
    const KestrovaList<Chunk>& user_q() const { return user_q_; }
    const KestrovaList<Chunk>& poll_q() const { return poll_q_; }

    // The round of a media stream's chunk.

    /// Null when none is free.
    Chunk* cycle_free_to_user_q();
    void cycle_user_to_poll_q();
    void cycle_poll_to_free_q();

    /// The application's chunks become the next free ones, in their order.
    void cancel_unsent_chunks();

    /// Sets the next free chunks aside until their turn in the following round.
    void skip_chunks(size_t count);

    // A generic stream's chunk leaves the queues, and comes back in flight or unused.

    Chunk* pop_free_chunk() { return free_q_.empty() ? nullptr : free_q_.pop_front(); }
    void add_to_poll_q(Chunk& chunk) { poll_q_.push_back(&chunk); }
    void return_to_free_q(Chunk& chunk) { free_q_.push_front(&chunk); }

private:
    void add_chunk(std::unique_ptr<Chunk> chunk);
    void release_skipped_chunks();

    KestrovaList<Chunk> free_q_;
    KestrovaList<Chunk> user_q_;
    KestrovaList<Chunk> poll_q_;
    KestrovaList<Chunk> skipped_;
    /// The index of the chunk that is to join the free ones next.
    size_t next_to_return_ = 0;

    std::unique_ptr<MemAllocator> allocator_;
    uint64_t allocated_bytes_ = 0;
    std::vector<std::unique_ptr<Chunk>> chunks_;
};

} // namespace kestrova
