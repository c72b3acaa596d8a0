// Pages straight from the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

/// The same for memory that is about to be touched all over. The host may back it with larger pages.
Pages allocate_dense_pages(size_t size);

/// What the host could give now without taking memory from anyone: nothing swapped out, caches that it can
/// drop counted in, and no more than the process's own limits leave it.
struct AvailableMemory {
    /// False when the host does not tell.
    bool known = false;
    uint64_t bytes = 0;
    /// Large pages that are set aside and free. On Windows large pages come from `bytes`, and this is 0.
    uint64_t large_page_bytes = 0;
};

AvailableMemory available_memory();

/// All that the host could give now, its free large pages included, as far as a uint64_t holds it.
inline uint64_t bytes_to_give(const AvailableMemory& host)
{
    const uint64_t most = UINT64_MAX;
    return host.bytes > most - host.large_page_bytes ? most : host.bytes + host.large_page_bytes;
}

/// Whether the host has so many bytes to give now. What it does not tell is taken to be there.
inline bool host_can_hold(uint64_t bytes, const AvailableMemory& host)
{
    return !host.known || bytes <= bytes_to_give(host);
}

} // namespace kestrova::platform
