/*
 * Gets one zeroed block by trying three sources in turn: large pages, ordinary pages and the C
 * heap. The page size given when the allocator is made decides whether the first is tried at all,
 * and the member that holds the block releases it. init_large_pages supplies the host's size,
 * make_allocator a caller's own.
 */
#include "device/mem_allocator.h"

#include "core/log.h"
#include "platform/large_pages.h"
#include "util/bits.h"

#include <cstdlib>

namespace kestrova {
namespace {

struct HeapReleaser {
    void operator()(uint8_t* block) const { std::free(block); }
};

class MemAllocatorWindows final : public MemAllocator {
public:
    explicit MemAllocatorWindows(uint64_t large_page_size) : large_page_size_{large_page_size} {}

    uint8_t* simpleNewAlloc(uint64_t size, uint64_t& actual_size) override
    {
        if (hugePageAlloc(size, actual_size))
            return pages_.get();

        // hugePageAlloc leaves actual_size alone when it fails, so it is set here for both
        // remaining sources, whose blocks are reported without any rounding.
        actual_size = size;
        pages_ = platform::allocate_pages(size);
        if (pages_)
            return pages_.get();

        // calloc rather than malloc, since callers are promised a block that reads as zero.
        heap_block_.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
        if (heap_block_)
            KV_LOG(debug, "allocated {} bytes at {}", size, static_cast<void*>(heap_block_.get()));
        else
            KV_LOG(error, "failed allocating {} bytes", size);
        return heap_block_.get();
    }

private:
    bool hugePageAlloc(uint64_t size, uint64_t& actual_size)
    {
        if (large_page_size_ == 0)
            return false;
        if (size < large_page_size_) {
            KV_LOG(debug, "not using huge pages since size requested {} is smaller then {}", size,
                   large_page_size_);
            return false;
        }

        // Large pages come only in whole units: with 2 MiB pages, a request for 5 MiB gives a
        // factor of 3 and a block of 6 MiB, which actual_size reports.
        const uint64_t factor = div_ceil(size, large_page_size_);
        const uint64_t rounded_size = factor * large_page_size_;
        platform::LargePages block = platform::allocate_large_pages(rounded_size);
        if (!block.pages) {
            KV_LOG(warning, "failed allocating memory using huge page due to error {:#x}", block.error);
            return false;
        }
        pages_ = std::move(block.pages);
        actual_size = rounded_size;
        KV_LOG(debug, "allocted {} memory at {} factor {} allocSize {}", rounded_size,
               static_cast<void*>(pages_.get()), factor, rounded_size);
        return true;
    }

    uint64_t large_page_size_;
    /// At most one of the two holds the block.
    platform::Pages pages_;
    std::unique_ptr<uint8_t, HeapReleaser> heap_block_;
};

uint64_t probe_large_pages()
{
    const platform::LargePageSize size = platform::large_page_size();
    if (size.bytes != 0)
        KV_LOG_AS("init_large_pages", info, "huge pages are supported with page size {}", size.bytes);
    else
        KV_LOG_AS("init_large_pages", debug, "GetLargePageMinimum() error got zero {}\n", size.error);
    return size.bytes;
}

} // namespace

std::unique_ptr<MemAllocator> make_allocator(uint64_t large_page_size)
{
    return std::make_unique<MemAllocatorWindows>(large_page_size);
}

std::unique_ptr<MemAllocator> init_large_pages()
{
    // A static local is initialised once even when several threads arrive together, so the probe
    // and its log line happen once per process.
    static const uint64_t large_page_size = probe_large_pages();
    return make_allocator(large_page_size);
}

} // namespace kestrova
