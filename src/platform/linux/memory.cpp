#include "platform/memory.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrova::platform {

size_t page_size()
{
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t cache_line_size()
{
    return static_cast<size_t>(std::max(sysconf(_SC_LEVEL1_DCACHE_LINESIZE), 0L));
}

void PageReleaser::operator()(uint8_t* pages) const
{
    munmap(pages, size);
}

Pages allocate_pages(size_t size)
{
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return {};
    // Queues and packet memory are walked from end to end, and on small pages miss the TLB all the way.
    madvise(pages, size, MADV_HUGEPAGE);
    return Pages{static_cast<uint8_t*>(pages), PageReleaser{size}};
}

void make_resident(void* address, size_t size)
{
    const size_t into_page = reinterpret_cast<uintptr_t>(address) % page_size();
    void* const first_page = static_cast<uint8_t*>(address) - into_page;
    if (madvise(first_page, into_page + size, MADV_POPULATE_WRITE) != 0)
        madvise(first_page, into_page + size, MADV_POPULATE_READ);
}

} // namespace kestrova::platform
