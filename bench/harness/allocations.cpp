// The program's own allocator functions take the place of glibc's in every library that it loads. They count,
// and pass the call on. Operator new ends up here too.
#include "bench/harness/measure.h"

#include <cstddef>

namespace {

thread_local uint64_t allocations = 0;

} // namespace

uint64_t kestrova::bench::allocations_so_far()
{
    return allocations;
}

#pragma GCC visibility push(default)
extern "C" {

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept
{
    ++allocations;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    ++allocations;
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept
{
    ++allocations;
    return __libc_realloc(block, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    ++allocations;
    return __libc_memalign(alignment, size);
}
}
#pragma GCC visibility pop
