// The memory of a queue that the adapter reads and writes: its ring, or its doorbell record.
#pragma once

#include "control_plane/dcmd/ctx.h"
#include "control_plane/status.h"
#include "platform/memory.h"

#include <vector>

namespace qlam {

constexpr size_t doorbell_record_size = 64;

/// The line size of the first-level data cache; 64 when the host does not tell.
size_t get_cacheline_size();

/// Zeroed memory with its registration, which is released first.
class queue_memory {
public:
    /// How much of the memory is going to be touched. Memory touched all over, or from its start, is aligned
    /// to the host's large pages, so that the part that is touched takes whole ones and no more.
    enum class usage { partial, leading, whole };

    /// Whole pages, which become resident only where they are touched.
    status allocate_pages(size_t size, usage use = usage::partial);

    /// Cache lines that hold nothing else.
    status allocate_cache_lines(size_t size);

    /// `name` heads the trace line.
    status register_with(dcmd::ctx* ctx, const char* name);

    void release();

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint32_t umem_id() const { return umem_id_; }

private:
    kestrova::platform::Pages pages_;
    std::vector<uint8_t> heap_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::unique_ptr<dcmd::umem> registration_;
    uint32_t umem_id_ = 0;
};

} // namespace qlam
