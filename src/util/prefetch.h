// Asking for memory ahead of its use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

enum class Intent { read, write };

/// Starts to bring `size` bytes into the cache, from `distance` bytes behind `memory`. A prefetch is no
/// access, so any range will do. With the intent to write it also takes the lines away from other cores.
template <Intent intent = Intent::read>
void prefetch(const void* memory, size_t size, size_t distance = 0)
{
    constexpr size_t line_size = 64;
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory) + distance;
    for (size_t offset = 0; offset < size; offset += line_size) {
        const auto* const line = reinterpret_cast<const char*>(start + offset);
        // Every x86-64 processor takes this instruction, but the compiler uses it only when told the model.
        if constexpr (intent == Intent::write)
            asm volatile("prefetchw (%0)" : : "r"(line));
        else
            __builtin_prefetch(line);
    }
}

} // namespace kestrova
