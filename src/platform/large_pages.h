// Memory in large pages, and the right to ask for it.
#pragma once

#include "platform/memory.h"

namespace kestrova::platform {

struct PrivilegeRequest {
    enum class Outcome { granted, no_process_token, unknown_privilege, refused };

    Outcome outcome = Outcome::granted;
    uint32_t error = 0;
};

/// Windows gives large pages only to a process that has enabled this privilege. Linux has no such step.
PrivilegeRequest request_lock_memory_privilege();

struct LargePageSize {
    /// 0 when the host has no large pages to give.
    size_t bytes = 0;
    uint32_t error = 0;
};

LargePageSize large_page_size();

struct LargePages {
    /// Empty on failure.
    Pages pages;
    uint32_t error = 0;
};

/// `size` is a multiple of the large-page size.
LargePages allocate_large_pages(size_t size);

} // namespace kestrova::platform
