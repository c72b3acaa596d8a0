// Pages straight from the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrova::platform {

size_t page_size();

/// The line size of the first-level cache; 0 when the host does not tell.
size_t cache_line_size();

struct PageReleaser {
    size_t size = 0;
    void operator()(uint8_t* pages) const;
};

using Pages = std::unique_ptr<uint8_t[], PageReleaser>;

/// Page-aligned memory that reads as zero and becomes resident only where it is touched. Empty on failure.
Pages allocate_pages(size_t size);

/// Takes the page faults of a range now, as far as the host can. It changes no byte, and any range will do.
void make_resident(void* address, size_t size);

/// The same for memory that is about to be touched all over. The host may back it with larger pages.
Pages allocate_dense_pages(size_t size);

} // namespace kestrova::platform
