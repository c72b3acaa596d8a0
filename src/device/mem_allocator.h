// The owner of one block of memory for a ring or a session, in large pages where the host has them.
#pragma once

#include <cstdint>
#include <memory>

namespace kestrova {

class MemAllocator {
public:
    MemAllocator() = default;
    MemAllocator(const MemAllocator&) = delete;
    MemAllocator& operator=(const MemAllocator&) = delete;
    virtual ~MemAllocator() = default;

    /// Obtains the allocator's one block, which reads as zero and lives as long as the allocator. Null when
    /// there is no memory. `actual_size` is more than `size` when the block was rounded up to large pages.
    virtual uint8_t* simpleNewAlloc(uint64_t size, uint64_t& actual_size) = 0;
};

/// A new, empty allocator that tries large pages of this size, or none when it is 0.
std::unique_ptr<MemAllocator> make_allocator(uint64_t large_page_size);

/// The same for the host's large pages. The first call in a process finds out whether there are large pages.
std::unique_ptr<MemAllocator> init_large_pages();

} // namespace kestrova
