/*
 * Replaces the global operator new and delete, so that tests can count the live heap bytes and
 * make a chosen allocation fail. The forms of new go through try_allocate, which asks the armed
 * fault first, then takes memory from malloc and records it in a Block. The forms of delete go
 * through release, which reads that Block back, so the two must be changed together.
 * fail_allocations arms or disarms the fault for the calling thread.
 */
#include "endurance/allocation/heap.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace kestrova::test {
namespace {

/// Lies just before the caller's bytes.
struct Block {
    void* start;
    size_t size;
};

std::atomic<size_t> live_bytes{0};
// Not owned: whoever arms a fault keeps it alive until it is withdrawn with null.
std::atomic<Fault*> current_fault{nullptr};
thread_local bool is_failing_thread = false;

void* try_allocate(size_t size,
                   std::align_val_t wanted = std::align_val_t{alignof(std::max_align_t)}) noexcept
{
    // The thread is checked before strikes() is called, so allocations on other threads do not
    // reach the fault.
    if (Fault* const fault = current_fault; fault && is_failing_thread && fault->strikes())
        return nullptr;
    // A smaller alignment is raised, to leave room for the Block in front of the bytes.
    const auto alignment = std::max(static_cast<size_t>(wanted), alignof(std::max_align_t));
    auto* const start = static_cast<char*>(std::malloc(alignment + size));
    if (!start)
        return nullptr;
    // Moves up by 1 to alignment bytes, never by 0. With start at 0x1010 and an alignment of 64
    // the result is 0x1040, 48 bytes on.
    char* const bytes = start + alignment - reinterpret_cast<uintptr_t>(start) % alignment;
    reinterpret_cast<Block*>(bytes)[-1] = {start, size};
    live_bytes.fetch_add(size, std::memory_order_relaxed);
    return bytes;
}

void* or_throw(void* bytes)
{
    return bytes ? bytes : throw std::bad_alloc{};
}

void release(void* bytes) noexcept
{
    if (!bytes)
        return;
    const Block block = static_cast<Block*>(bytes)[-1];
    // Takes the size from the Block, so the unsized forms of delete count correctly too.
    live_bytes.fetch_sub(block.size, std::memory_order_relaxed);
    std::free(block.start);
}

} // namespace

size_t heap_bytes()
{
    // Counts the bytes asked for, without Blocks and padding.
    return live_bytes;
}

void fail_allocations(Rig&, Fault* fault)
{
    is_failing_thread = fault != nullptr;
    current_fault = fault;
}

} // namespace kestrova::test

// Every form is replaced, since a sanitizer's own do not forward to the basic ones.

using kestrova::test::or_throw;
using kestrova::test::release;
using kestrova::test::try_allocate;
using std::align_val_t;
using std::nothrow_t;

// clang-format off
void* operator new(size_t size) { return or_throw(try_allocate(size)); }
void* operator new[](size_t size) { return or_throw(try_allocate(size)); }
void* operator new(size_t size, align_val_t alignment) { return or_throw(try_allocate(size, alignment)); }
void* operator new[](size_t size, align_val_t alignment) { return or_throw(try_allocate(size, alignment)); }
void* operator new(size_t size, const nothrow_t&) noexcept { return try_allocate(size); }
void* operator new[](size_t size, const nothrow_t&) noexcept { return try_allocate(size); }
void* operator new(size_t size, align_val_t to, const nothrow_t&) noexcept { return try_allocate(size, to); }
void* operator new[](size_t size, align_val_t to, const nothrow_t&) noexcept { return try_allocate(size, to); }

// Alignment and size arguments are ignored below, since the Block holds the start that free needs.
void operator delete(void* bytes) noexcept { release(bytes); }
void operator delete[](void* bytes) noexcept { release(bytes); }
void operator delete(void* bytes, size_t) noexcept { release(bytes); }
void operator delete[](void* bytes, size_t) noexcept { release(bytes); }
void operator delete(void* bytes, align_val_t) noexcept { release(bytes); }
void operator delete[](void* bytes, align_val_t) noexcept { release(bytes); }
void operator delete(void* bytes, size_t, align_val_t) noexcept { release(bytes); }
void operator delete[](void* bytes, size_t, align_val_t) noexcept { release(bytes); }
void operator delete(void* bytes, const nothrow_t&) noexcept { release(bytes); }
void operator delete[](void* bytes, const nothrow_t&) noexcept { release(bytes); }
void operator delete(void* bytes, align_val_t, const nothrow_t&) noexcept { release(bytes); }
void operator delete[](void* bytes, align_val_t, const nothrow_t&) noexcept { release(bytes); }
// clang-format on
