#include "tx/doorbell.h"

#include "tx/wqe.h"

#include <cstring>
#include <mutex>

namespace kestrova {

// Zeroed, so that the records' pages are taken as the stream is made, as it was weighed, and not on the data
// path.
Doorbell::Doorbell(const SqRecord& sq) : sq_{sq}, deferred_{std::make_unique<Deferred[]>(sq.wqe_count)} {}

void Doorbell::ring_doorbell(uint16_t producer)
{
    // Only this thread defers, so a list that is seen empty stays empty. The acquire puts this ring behind
    // the timer thread's last one.
    if (oldest_.load(std::memory_order_acquire) != end_) {
        const std::lock_guard guard{lock_};
        if (oldest_.load(std::memory_order_relaxed) != end_) {
            deferred(end_ - 1).producer = producer;
            return;
        }
    }
    write(producer);
}

void Doorbell::defer(uint16_t producer, uint64_t send_time)
{
    const std::lock_guard guard{lock_};
    deferred(end_++) = {send_time, producer};
}

void Doorbell::ring_deferred_doorbell(uint64_t time)
{
    const std::lock_guard guard{lock_};
    const uint32_t oldest = oldest_.load(std::memory_order_relaxed);
    uint32_t next = oldest;
    while (next != end_ && deferred(next).send_time <= time)
        ++next;
    if (next == oldest)
        return;
    write(deferred(next - 1).producer);
    oldest_.store(next, std::memory_order_release);
}

void Doorbell::write(uint16_t producer)
{
    // Read first: once the counter is out, the entry may complete and its place be used again.
    uint64_t control_words;
    std::memcpy(&control_words, wqe_at(sq_, static_cast<uint16_t>(producer - 1)), sizeof control_words);

    write_doorbell(sq_.doorbell, producer);
    write_doorbell_register(sq_.doorbell_register, control_words);
}

} // namespace kestrova
