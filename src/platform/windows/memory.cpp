#include "platform/memory.h"

#include <vector>
#include <windows.h>

namespace kestrova::platform {

size_t page_size()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

size_t cache_line_size()
{
    DWORD bytes = 0;
    GetLogicalProcessorInformation(nullptr, &bytes);
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(bytes /
                                                              sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    if (!GetLogicalProcessorInformation(entries.data(), &bytes))
        return 0;
    for (const auto& entry : entries) {
        if (entry.Relationship == RelationCache && entry.Cache.Level == 1)
            return entry.Cache.LineSize;
    }
    return 0;
}

void PageReleaser::operator()(uint8_t* pages) const
{
    VirtualFree(pages, 0, MEM_RELEASE);
}

Pages allocate_pages(size_t size)
{
    void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    return Pages{static_cast<uint8_t*>(pages), PageReleaser{size}};
}

void make_resident(void* address, size_t size)
{
    WIN32_MEMORY_RANGE_ENTRY range{address, size};
    PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 0);
}

Pages allocate_dense_pages(size_t size)
{
    return allocate_pages(size);
}

AvailableMemory available_memory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return {};
    return {.known = true, .bytes = status.ullAvailPhys};
}

uint64_t thread_stack_size()
{
    // What a thread reserves unless it asks for more: the executable's default.
    return uint64_t{1} << 20;
}

} // namespace kestrova::platform
