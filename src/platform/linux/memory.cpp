#include "platform/memory.h"

#include "platform/linux/memory_limits.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <pthread.h>
#include <string>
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

Pages allocate_dense_pages(size_t size)
{
    constexpr size_t huge_page_size = dense_page_size;
    if (size == 0 || size % huge_page_size != 0)
        return allocate_pages(size);

    // A transparent huge page needs its own alignment, so more is mapped and the ends are given back.
    uint8_t* const start = allocate_pages(size + huge_page_size).release();
    if (!start)
        return {};
    const size_t lead = -reinterpret_cast<uintptr_t>(start) % huge_page_size;
    if (lead != 0)
        munmap(start, lead);
    munmap(start + lead + size, huge_page_size - lead);
    madvise(start + lead, size, MADV_HUGEPAGE);
    return Pages{start + lead, PageReleaser{size}};
}

AvailableMemory available_memory()
{
    // The kernel's own estimate of what a new program could have without swapping, in KiB.
    std::ifstream meminfo{"/proc/meminfo"};
    std::string label;
    uint64_t available_kib = 0;
    uint64_t free_huge_pages = 0;
    uint64_t huge_page_kib = 0;
    bool known = false;
    for (uint64_t number = 0; meminfo >> label >> number;) {
        if (label == "MemAvailable:") {
            available_kib = number;
            known = true;
        } else if (label == "HugePages_Free:") {
            free_huge_pages = number;
        } else if (label == "Hugepagesize:") {
            huge_page_kib = number;
        }
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    std::optional<uint64_t> bytes;
    if (known)
        bytes = available_kib * 1024;
    // Large pages are limited apart from the rest by a control group.
    std::ifstream membership_file{"/proc/self/cgroup"};
    const std::string membership{std::istreambuf_iterator<char>{membership_file}, {}};
    std::string unseen_group;
    if (const std::optional<MemoryGroup> group = memory_group(membership)) {
        const std::filesystem::path own_mounts[] = {"/sys/fs/cgroup"};
        GroupRoom room = control_group_room(own_mounts, *group);
        if (room.is_unseen)
            room = control_group_room(ancestors_mounts(), *group);
        if (room.bytes)
            bytes = std::min(bytes.value_or(*room.bytes), *room.bytes);
        if (room.is_unseen)
            unseen_group = group->path;
    }
    return {.known = bytes.has_value(),
            .bytes = bytes.value_or(0),
            .large_page_bytes = free_huge_pages * huge_page_kib * 1024,
            .address_space = address_space_room(),
            .unseen_group = std::move(unseen_group)};
}

uint64_t thread_stack_size()
{
    // What a thread started without attributes of its own gets, which follows the limit of the stack.
    size_t size = 0;
    size_t guard = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_getguardsize(&attributes, &guard);
        pthread_attr_destroy(&attributes);
    }
    constexpr size_t usual_size = size_t{8} << 20;
    return (size != 0 ? size : usual_size) + std::max(guard, page_size());
}

} // namespace kestrova::platform
