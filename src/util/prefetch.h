// Asking for memory ahead of its use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

/// Starts to bring a range into the cache, all its lines at once. A prefetch is no access: any range will do.
inline void prefetch(uintptr_t address, size_t size)
{
    constexpr size_t line_size = 64;
    for (size_t offset = 0; offset < size; offset += line_size)
        __builtin_prefetch(reinterpret_cast<const void*>(address + offset));
}

inline void prefetch(const void* memory, size_t size)
{
    prefetch(reinterpret_cast<uintptr_t>(memory), size);
}

} // namespace kestrova
