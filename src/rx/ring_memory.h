// The memory of a receive ring: its blocks, their keys, and the one key through which the receive queue sees
// them as a row of equal strides.
#pragma once

#include "device/device.h"
#include "device/mem_allocator.h"
#include "rx/ring_layout.h"

#include <kestrova/kestrova.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrova {

struct MemoryEntry {
    /// Null for an entry that holds no block.
    uint8_t* address = nullptr;
    uint64_t length = 0;
    bool keyed = false;
    uint32_t lkey = 0;
};

class RingMemory {
public:
    /// Adopts or allocates the blocks of `attr` and registers those that have no key. `reports_packets` says
    /// that the stream will keep an info entry for each packet, which is weighed with the blocks.
    kvx_status_t allocate_memory(Device& device, const in_addr& local_ip, kvx_in_buffer_attr& attr,
                                 RingLayout& layout, bool reports_packets);

    /// Maps the device's strides onto the blocks, and completes `layout` with what the application will see.
    kvx_status_t create_memory_layout(Device& device, RingLayout& layout);

    /// The range and key that the receive queue writes through.
    const MemoryEntry& queue_entry() const { return entries_[queue_entry_index_]; }

private:
    kvx_status_t allocate_mem_block(kvx_in_memblock& block, uint64_t size, bool keyed, MemoryEntry& entry,
                                    RingLayout& layout);
    kvx_status_t register_blocks(Device& device, bool zero_based);
    kvx_status_t create_umr_layout(Device& device, RingLayout& layout);
    kvx_status_t create_non_umr_layout(RingLayout& layout);

    /// The header block if there is one, the payload block, and the pattern over them if there is one.
    std::array<MemoryEntry, 4> entries_;
    size_t queue_entry_index_ = 0;

    // Each of these goes before what it is built on.
    std::vector<std::unique_ptr<MemAllocator>> allocators_;
    std::vector<MemRegistration> registrations_;
    MemRegistration pattern_key_;
};

} // namespace kestrova
