/*
 * Checks memory as it is registered and hands out ranges of it for rings and doorbell records.
 * Both get their address from UserMemory::range when they are created, and later accesses rely on
 * that one check of bounds and alignment.
 */
#include "adapter/resources.h"

#include "adapter/port.h"

#include <new>

namespace nibx {
namespace {

constexpr size_t doorbell_page_size = 4096;
constexpr size_t doorbell_record_size = 8;
constexpr size_t ring_alignment = 64;

} // namespace

DoorbellPage::DoorbellPage()
    : Object{object_kind}, page_{kestrova::platform::allocate_pages(doorbell_page_size)}
{
    if (page_ == nullptr)
        throw std::bad_alloc{};
}

UserMemory::UserMemory(void* address, size_t size)
    : Object{object_kind}, memory_{checked_memory(address, size)}
{}

std::span<uint8_t> UserMemory::range(uint64_t offset, uint64_t length, size_t alignment) const
{
    // The offset is compared first so that the subtraction cannot wrap, and a sum of the two could
    // overflow. In 4096 bytes, offset 4032 allows a length of 64 but not 65.
    require(offset <= memory_.size() && length <= memory_.size() - offset, "the user memory is too small");
    // The address itself counts, not the offset, since registered memory may start anywhere.
    require(reinterpret_cast<uintptr_t>(memory_.data() + offset) % alignment == 0,
            "the user memory is not aligned");
    return memory_.subspan(offset, length);
}

std::span<uint8_t> checked_memory(void* address, size_t size)
{
    require(address != nullptr && size != 0, "no memory to register");
    require(size <= UINTPTR_MAX - reinterpret_cast<uintptr_t>(address), "the memory wraps around");
    return {static_cast<uint8_t*>(address), size};
}

// memory_ is declared first and so is ready when range is called on it. Logarithms of 10 and 5 ask
// for 32768 bytes and give a mask of 1023.
QueueRing::QueueRing(Port& port, uint32_t user_memory, uint64_t offset, uint32_t log_count,
                     uint32_t log_entry_size)
    : memory_{port.objects().hold<UserMemory>(user_memory)},
      entries_{memory_->range(offset, uint64_t{1} << (log_count + log_entry_size), ring_alignment).data()},
      mask_{(1U << log_count) - 1},
      log_entry_size_{log_entry_size}
{}

DoorbellRecord::DoorbellRecord(Port& port, uint32_t user_memory, uint64_t offset)
    : memory_{port.objects().hold<UserMemory>(user_memory)},
      words_{reinterpret_cast<uint32_t*>(
          memory_->range(offset, doorbell_record_size, doorbell_record_size).data())}
{}

} // namespace nibx
