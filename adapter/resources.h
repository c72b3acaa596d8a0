// The plain objects that keys and queues are built on: domains, doorbell pages and queue memory.
#pragma once

#include "adapter/command.h"
#include "adapter/object.h"
#include "platform/memory.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace nibx {

/// A queue reaches only the memory keys of its own protection domain.
class ProtectionDomain final : public Object {
public:
    static constexpr Kind object_kind = Kind::protection_domain;
    ProtectionDomain() : Object{object_kind} {}
};

class TransportDomain final : public Object {
public:
    static constexpr Kind object_kind = Kind::transport_domain;
    TransportDomain(Port&, const Command&) : Object{object_kind} {}
};

/// The doorbell registers. Queues share them, so the adapter polls doorbell records and never reads these.
class DoorbellPage final : public Object {
public:
    static constexpr Kind object_kind = Kind::doorbell_page;
    DoorbellPage();

    void* address() const { return page_.get(); }

private:
    kestrova::platform::Pages page_;
};

/// Refuses what cannot be memory.
std::span<uint8_t> checked_memory(void* address, size_t size);

/// Memory that was registered to hold rings and doorbell records.
class UserMemory final : public Object {
public:
    static constexpr Kind object_kind = Kind::user_memory;
    UserMemory(void* address, size_t size);

    /// Refuses a range that is not inside, or not aligned.
    std::span<uint8_t> range(uint64_t offset, uint64_t length, size_t alignment) const;

private:
    std::span<uint8_t> memory_;
};

/// A queue's ring of entries, and its hold on the memory around it.
class QueueRing {
public:
    QueueRing(Port& port, uint32_t user_memory, uint64_t offset, uint32_t log_count, uint32_t log_entry_size);

    uint32_t count() const { return mask_ + 1; }

    /// The entry that a running counter stands at.
    uint8_t* entry(uint32_t counter) const { return entries_ + (size_t{counter & mask_} << log_entry_size_); }

private:
    Ref<UserMemory> memory_;
    uint8_t* entries_;
    uint32_t mask_;
    uint32_t log_entry_size_;
};

/// The two big-endian words through which the library tells a queue's progress.
class DoorbellRecord {
public:
    DoorbellRecord(Port& port, uint32_t user_memory, uint64_t offset);

    /// Whatever the library wrote before it published the word is visible after this.
    uint32_t read(size_t word) const
    {
        return kestrova::from_big_endian(std::atomic_ref{words_[word]}.load(std::memory_order_acquire));
    }

private:
    Ref<UserMemory> memory_;
    uint32_t* words_;
};

} // namespace nibx
