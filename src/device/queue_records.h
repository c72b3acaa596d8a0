// What a data path knows of its queues: where the memory is that it shares with the adapter. The records own
// nothing and may be copied.
#pragma once

#include "util/byte_order.h"

#include <atomic>
#include <cstdint>

namespace kestrova {

/// A completion queue.
struct kvx_cq {
    uint8_t* buffer = nullptr;
    /// Two big-endian words: the consumer counter and the arm word.
    uint32_t* doorbell_record = nullptr;
    /// Null until a poller claims the queue by pointing this at its own counter.
    uint32_t* consumer_counter = nullptr;
    /// A power of two.
    uint32_t entry_count = 0;
    /// Bytes.
    uint32_t entry_size = 0;
    uint32_t cqn = 0;
    uint8_t* uar_page = nullptr;
    /// Set by Device::pre_arm_cq.
    uint32_t arm_sequence = 0;
};

/// A receive queue. A direct-placement queue takes no work-queue entries and has only a number.
struct RqRecord {
    uint8_t* wqe_buffer = nullptr;
    /// A power of two.
    uint32_t wqe_count = 0;
    /// Bytes.
    uint32_t wqe_stride = 0;
    uint32_t* doorbell_record = nullptr;
    uint32_t rqn = 0;
};

/// A send queue.
struct SqRecord {
    uint8_t* wqe_buffer = nullptr;
    uint32_t wqe_count = 0;
    /// Bytes.
    uint32_t wqe_stride = 0;
    /// The send counter, which is the second word of the doorbell record.
    uint32_t* doorbell = nullptr;
    /// Shared by all send queues of the device.
    uint64_t* doorbell_register = nullptr;
    uint32_t sqn = 0;
};

/// Publishes one word of a doorbell record. The store is a locked exchange, and so a full fence both for
/// what was written before it and for a doorbell-register write that follows.
inline void write_doorbell(uint32_t* word, uint32_t value)
{
    std::atomic_ref{*word}.store(to_big_endian(value), std::memory_order_seq_cst);
}

/// Writes eight bytes, already big-endian, to a register of the doorbell page with one store. The page is
/// write-combining memory, where a store can linger until a fence pushes it out.
inline void write_doorbell_register(uint64_t* doorbell_register, uint64_t bytes)
{
    std::atomic_ref{*doorbell_register}.store(bytes, std::memory_order_release);
    __builtin_ia32_sfence();
}

} // namespace kestrova
