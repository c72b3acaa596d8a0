#include "adapter/memory_key.h"

#include "adapter/port.h"
#include "util/bits.h"
#include "util/prefetch.h"

#include <algorithm>
#include <cstring>

namespace nibx {
namespace {

namespace create_key {
constexpr Field access_mode_high{.byte = 16, .high = 28, .low = 26};
constexpr Field local_write{.byte = 16, .high = 11, .low = 11};
constexpr Field local_read{.byte = 16, .high = 10, .low = 10};
constexpr Field access_mode{.byte = 16, .high = 9, .low = 8};
constexpr Field queue_pair{.byte = 20, .high = 31, .low = 8};
constexpr Field variant{.byte = 20, .high = 7, .low = 0};
constexpr Field protection_domain{.byte = 28, .high = 23, .low = 0};
constexpr Field64 start{.byte = 32};
constexpr Field64 length{.byte = 40};
constexpr Field translation_units{.byte = 68};
constexpr Field actual_translation_units{.byte = 96};
constexpr Field cycle_length{.byte = 272};
constexpr Field operation{.byte = 276};
constexpr Field repeat_count{.byte = 280};
constexpr Field piece_count{.byte = 284, .high = 15, .low = 0};

constexpr Field piece_stride{.byte = 288, .high = 31, .low = 16};
constexpr Field piece_length{.byte = 288, .high = 15, .low = 0};
constexpr Field piece_key{.byte = 292};
constexpr Field64 piece_address{.byte = 296};

constexpr size_t translations = 272;
constexpr size_t unit_size = 16;
constexpr uint32_t indirect_access = 2;
constexpr uint32_t repeat_operation = 0x400;
} // namespace create_key

void check_pattern_frame(const Command& command)
{
    using namespace create_key;
    require(command.get(access_mode_high) == 0 && command.get(access_mode) == indirect_access &&
                command.get(operation) == repeat_operation,
            "the key is no pattern");
    require(command.get(queue_pair) == queue_pair.max(), "the key is bound to a queue pair");

    // One unit for the pattern's header and one for each piece, in blocks of four.
    const uint32_t units = kestrova::align_up(command.get(piece_count) + 1, 4);
    require(command.get(translation_units) == units && command.get(actual_translation_units) == units,
            "wrong size of the key's translations");
    require(command.size() == translations + (units + 1) * unit_size, Status::bad_input_length,
            "wrong command length");
}

/// The next packets mostly lie behind this one. The processor would see that too late, since copies alternate
/// with other work, and a line that the application's core has touched takes longer than a packet to come.
constexpr size_t prefetch_distance = 2560;

} // namespace

MemoryKey::MemoryKey(ProtectionDomain& domain, std::span<uint8_t> memory, uint64_t start, bool writable,
                     uint8_t variant)
    : Object{object_kind},
      domain_{domain},
      start_{start},
      length_{memory.size()},
      variant_{variant},
      writable_{writable},
      memory_{memory.data()}
{}

MemoryKey::MemoryKey(Port& port, const Command& command)
    : Object{object_kind},
      domain_{port.objects().hold<ProtectionDomain>(command.get(create_key::protection_domain))},
      start_{command.get(create_key::start)},
      length_{command.get(create_key::length)},
      variant_{static_cast<uint8_t>(command.get(create_key::variant))},
      readable_{command.get(create_key::local_read) != 0},
      writable_{command.get(create_key::local_write) != 0}
{
    check_pattern_frame(command);

    const DomainMemory memory{port, domain_->number()};
    for (size_t i = 0; i < command.get(create_key::piece_count); ++i) {
        const size_t base = i * create_key::unit_size;
        const Piece piece{.key = command.get(create_key::piece_key.at(base)),
                          .length = command.get(create_key::piece_length.at(base)),
                          .address = command.get(create_key::piece_address.at(base)),
                          .stride = command.get(create_key::piece_stride.at(base))};
        if (piece.key != reserved_key) {
            const MemoryKey* member = memory.find(piece.key);
            require(member != nullptr, Status::bad_resource, "no such member key in the domain");
            require(member->memory_ != nullptr, "a member key is a pattern itself");
        }
        pieces_.push_back(piece);
        cycle_length_ += piece.length;
    }
    require(cycle_length_ != 0 && cycle_length_ == command.get(create_key::cycle_length),
            "wrong length of the pattern's cycle");
    require(length_ == cycle_length_ * command.get(create_key::repeat_count),
            "wrong length of the pattern key");
}

DomainMemory::DomainMemory(Port& port, uint32_t protection_domain)
    : objects_{port.objects()}, domain_{objects_.hold<ProtectionDomain>(protection_domain)}
{}

const MemoryKey* DomainMemory::find(uint32_t key) const
{
    const MemoryKey* found = objects_.find<MemoryKey>(key >> 8);
    return found != nullptr && found->value() == key && found->domain_.get() == domain_.get() ? found
                                                                                              : nullptr;
}

/// Calls copy(memory, bytes before it, length) for each run of memory in the range; null stands for none.
template <typename Copy>
bool DomainMemory::walk(uint32_t key, uint64_t address, size_t length, bool MemoryKey::*permitted,
                        Copy copy) const
{
    const auto reach = [&](uint32_t value, uint64_t from, size_t count) -> const MemoryKey* {
        const MemoryKey* found = find(value);
        return found != nullptr && found->*permitted && found->covers(from, count) ? found : nullptr;
    };
    const auto copy_direct = [&](uint32_t value, uint64_t from, size_t done, size_t count) {
        if (value == reserved_key) {
            copy(nullptr, done, count);
            return true;
        }
        const MemoryKey* direct = reach(value, from, count);
        if (direct == nullptr || direct->memory_ == nullptr)
            return false;
        uint8_t* const memory = direct->memory_ + (from - direct->start_);
        copy(memory, done, count);
        return true;
    };

    if (length == 0 || copy_direct(key, address, 0, length))
        return true;
    const MemoryKey* pattern = reach(key, address, length);
    if (pattern == nullptr)
        return false;

    uint64_t cycle = (address - pattern->start_) / pattern->cycle_length_;
    uint64_t skip = (address - pattern->start_) % pattern->cycle_length_;
    for (size_t done = 0;; ++cycle) {
        for (const MemoryKey::Piece& piece : pattern->pieces_) {
            if (skip >= piece.length) {
                skip -= piece.length;
                continue;
            }
            const size_t count = std::min<size_t>(piece.length - skip, length - done);
            if (!copy_direct(piece.key, piece.address + cycle * piece.stride + skip, done, count))
                return false;
            done += count;
            if (done == length)
                return true;
            skip = 0;
        }
    }
}

bool DomainMemory::gather(uint32_t key, uint64_t address, std::span<uint8_t> to) const
{
    return walk(key, address, to.size(), &MemoryKey::readable_,
                [to](uint8_t* memory, size_t done, size_t count) {
                    if (memory == nullptr) {
                        std::memset(to.data() + done, 0, count);
                        return;
                    }
                    std::memcpy(to.data() + done, memory, count);
                    kestrova::prefetch(memory, count, prefetch_distance);
                });
}

bool DomainMemory::scatter(uint32_t key, uint64_t address, std::span<const uint8_t> from) const
{
    return walk(key, address, from.size(), &MemoryKey::writable_,
                [from](uint8_t* memory, size_t done, size_t count) {
                    if (memory == nullptr)
                        return;
                    std::memcpy(memory, from.data() + done, count);
                    kestrova::prefetch<kestrova::Intent::write>(memory, count, prefetch_distance);
                });
}

} // namespace nibx
