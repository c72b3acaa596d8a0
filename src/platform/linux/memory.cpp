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
    return Pages{static_cast<uint8_t*>(pages), PageReleaser{size}};
}

} // namespace kestrova::platform
