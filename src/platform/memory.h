// Pages straight from the host.
#pragma once

#include "util/saturate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestrova::platform {

size_t page_size();

/// The line size of the first-level cache; 0 when the host does not tell.
size_t cache_line_size();

struct PageReleaser {
    size_t size = 0;
    void operator()(uint8_t* pages) const;
};

using Pages = std::unique_ptr<uint8_t[], PageReleaser>;

/// Page-aligned memory that reads as zero and becomes resident only where it is touched. Empty on failure.
Pages allocate_pages(size_t size);

/// Takes the page faults of a range now, as far as the host can. It changes no byte, and any range will do.
void make_resident(void* address, size_t size);

/// The same for memory that is about to be touched all over, or from its start. The host may back it with
/// larger pages: a size of whole ones of `dense_page_size` is aligned to them, for which one more is mapped
/// for a moment.
Pages allocate_dense_pages(size_t size);
constexpr size_t dense_page_size = size_t{2} << 20;

/// What the host could give now without taking memory from anyone: nothing swapped out, caches that it can
/// drop counted in, and no more than the process's control group leaves it.
struct AvailableMemory {
    /// False when the host does not tell.
    bool known = false;
    uint64_t bytes = 0;
    /// Large pages that are set aside and free. On Windows large pages come from `bytes`, and this is 0.
    uint64_t large_page_bytes = 0;
    /// What the process may still map before its limit of address space; empty without a limit.
    std::optional<uint64_t> address_space;
    /// The memory control group that the process is in, where the host does not let it read the group's
    /// limit: `bytes` is then what the host has, whatever the group allows. Empty otherwise.
    std::string unseen_group;
};

AvailableMemory available_memory();

/// The address space that a new thread's stack takes, its guard page included.
uint64_t thread_stack_size();

/// What something takes of the host: the memory that becomes resident as it is used, and the address space
/// that it maps, which is no less and may be much more (a queue's spare room, a thread's stack, the alignment
/// of large pages). Each part stops at the most that a uint64_t holds.
struct MemoryNeed {
    uint64_t resident = 0;
    uint64_t mapped = 0;

    MemoryNeed& operator+=(const MemoryNeed& other)
    {
        resident = saturate<uint64_t>(uint128{resident} + other.resident);
        mapped = saturate<uint64_t>(uint128{mapped} + other.mapped);
        return *this;
    }
    friend MemoryNeed operator+(MemoryNeed one, const MemoryNeed& other) { return one += other; }
    friend bool operator==(const MemoryNeed&, const MemoryNeed&) = default;
};

/// The same both ways.
constexpr MemoryNeed resident_and_mapped(uint64_t bytes)
{
    return {bytes, bytes};
}

/// All that the host could give now, its free large pages included, as far as a uint64_t holds it.
inline uint64_t bytes_to_give(const AvailableMemory& host)
{
    const uint64_t most = UINT64_MAX;
    return host.bytes > most - host.large_page_bytes ? most : host.bytes + host.large_page_bytes;
}

/// Whether the memory that something needs is there to give, in the host and in the process's address
/// space.
inline bool has_memory_for(const MemoryNeed& need, const AvailableMemory& host)
{
    return !host.known || need.resident <= bytes_to_give(host);
}
inline bool has_address_space_for(const MemoryNeed& need, const AvailableMemory& host)
{
    return !host.address_space || need.mapped <= *host.address_space;
}

/// Whether the host has so much to give now. What it does not tell is taken to be there.
inline bool host_can_hold(const MemoryNeed& need, const AvailableMemory& host)
{
    return has_memory_for(need, host) && has_address_space_for(need, host);
}

} // namespace kestrova::platform
