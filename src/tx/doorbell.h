// The doorbell of a send queue: rung at once, or held back until a send time. This is the only part of a
// stream that the timer thread touches.
#pragma once

#include "device/queue_records.h"
#include "util/spin_lock.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestrova {

/// Each operation takes the queue's producer counter, which is one past the last entry that is to be sent.
class Doorbell {
public:
    explicit Doorbell(const SqRecord& sq);

    /// What a doorbell keeps for a queue of so many entries.
    static uint64_t record_bytes(uint32_t wqe_count)
    {
        return sizeof(Doorbell) + uint64_t{wqe_count} * sizeof(Deferred);
    }

    /// Entries cannot overtake each other: behind a ring that is held back, these go out with it.
    void ring_doorbell(uint16_t producer);

    void defer(uint16_t producer, uint64_t send_time);

    /// Rings, oldest first, what was held back until `time` or earlier. From any thread.
    void ring_deferred_doorbell(uint64_t time);

private:
    struct Deferred {
        uint64_t send_time;
        uint16_t producer;
    };

    Deferred& deferred(uint32_t position) { return deferred_[position & (sq_.wqe_count - 1)]; }
    void write(uint16_t producer);

    const SqRecord sq_;

    SpinLock lock_;
    /// Each holds back at least one entry, so there are never more of them than the queue has entries.
    std::unique_ptr<Deferred[]> deferred_;
    std::atomic<uint32_t> oldest_{0};
    uint32_t end_ = 0;
};

} // namespace kestrova
