#include "platform/large_pages.h"

#include "platform/windows/handle.h"

namespace kestrova::platform {

PrivilegeRequest request_lock_memory_privilege()
{
    using Outcome = PrivilegeRequest::Outcome;

    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &opened))
        return {Outcome::no_process_token, GetLastError()};
    const Handle token{opened};

    TOKEN_PRIVILEGES privileges{.PrivilegeCount = 1};
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &privileges.Privileges[0].Luid))
        return {Outcome::unknown_privilege, GetLastError()};

    // The call succeeds for an account that lacks the right, too. Only the last error tells.
    SetLastError(ERROR_SUCCESS);
    AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    if (const DWORD error = GetLastError())
        return {Outcome::refused, error};
    return {};
}

LargePageSize large_page_size()
{
    if (const size_t bytes = GetLargePageMinimum())
        return {.bytes = bytes};
    return {.error = GetLastError()};
}

LargePages allocate_large_pages(size_t size)
{
    void* pages = VirtualAlloc(nullptr, size, MEM_LARGE_PAGES | MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!pages)
        return {.error = GetLastError()};
    return {.pages = Pages{static_cast<uint8_t*>(pages), PageReleaser{size}}};
}

} // namespace kestrova::platform
