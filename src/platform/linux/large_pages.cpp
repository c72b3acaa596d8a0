#include "platform/large_pages.h"

#include <cerrno>
#include <fstream>
#include <limits>
#include <string>
#include <sys/mman.h>

namespace kestrova::platform {
namespace {

size_t number_in(const char* path)
{
    size_t number = 0;
    std::ifstream{path} >> number;
    return number;
}

size_t default_huge_page_size()
{
    std::ifstream meminfo{"/proc/meminfo"};
    std::string label;
    for (size_t kibibytes = 0; meminfo >> label >> kibibytes;) {
        if (label == "Hugepagesize:")
            return kibibytes * 1024;
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

} // namespace

PrivilegeRequest request_lock_memory_privilege()
{
    return {};
}

LargePageSize large_page_size()
{
    // The kernel names a size even when it has no such page and may make none, which is how it comes.
    if (number_in("/proc/sys/vm/nr_hugepages") == 0 && number_in("/proc/sys/vm/nr_overcommit_hugepages") == 0)
        return {.error = ENOMEM};
    return {.bytes = default_huge_page_size()};
}

LargePages allocate_large_pages(size_t size)
{
    void* pages =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
    if (pages == MAP_FAILED)
        return {.error = static_cast<uint32_t>(errno)};
    return {.pages = Pages{static_cast<uint8_t*>(pages), PageReleaser{size}}};
}

} // namespace kestrova::platform
