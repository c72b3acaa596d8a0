// Memory keys, and the checked copies that are the adapter's only access to packet memory.
//
// Nothing holds a key: as on hardware it may be released at any time, and is looked up at every access.
#pragma once

#include "adapter/command.h"
#include "adapter/object.h"
#include "adapter/resources.h"

#include <cstdint>
#include <span>
#include <vector>

namespace nibx {

/// Stands for no memory: bytes written through it are discarded, and it reads as zeros.
constexpr uint32_t reserved_key = 0x700;

/// A direct key names one run of memory. A pattern key names a cycle of pieces of direct keys, repeated.
class MemoryKey final : public Object {
public:
    static constexpr Kind object_kind = Kind::memory_key;

    /// A direct key that calls the first byte of `memory` by the address `start`.
    MemoryKey(ProtectionDomain& domain, std::span<uint8_t> memory, uint64_t start, bool writable,
              uint8_t variant);

    /// A pattern key.
    MemoryKey(Port& port, const Command& command);

    /// What work entries call the key. The variant tells it from earlier keys of the same number.
    uint32_t value() const { return number() << 8 | variant_; }

    uint64_t start() const { return start_; }
    uint64_t length() const { return length_; }

    bool covers(uint64_t address, uint64_t length) const
    {
        return address - start_ <= length_ && length <= length_ - (address - start_);
    }

private:
    friend class DomainMemory;

    struct Piece {
        uint32_t key;
        uint32_t length;
        uint64_t address;
        uint64_t stride;
    };

    Ref<ProtectionDomain> domain_;
    uint64_t start_;
    uint64_t length_;
    uint8_t variant_;
    bool readable_ = true;
    bool writable_;
    /// Null for a pattern key.
    uint8_t* memory_ = nullptr;
    std::vector<Piece> pieces_;
    uint64_t cycle_length_ = 0;
};

/// The memory that the queues of one protection domain can reach. It holds the domain.
class DomainMemory {
public:
    DomainMemory(Port& port, uint32_t protection_domain);

    /// Null for a value that names no key of the domain, and for the reserved key.
    const MemoryKey* find(uint32_t key) const;

    /// False on a violation, and then only a part may have been copied; never a byte outside the key.
    [[nodiscard]] bool gather(uint32_t key, uint64_t address, std::span<uint8_t> to) const;
    [[nodiscard]] bool scatter(uint32_t key, uint64_t address, std::span<const uint8_t> from) const;

private:
    template <typename Copy>
    bool walk(uint32_t key, uint64_t address, size_t length, bool MemoryKey::*permitted, Copy copy) const;

    const ObjectTable& objects_;
    Ref<ProtectionDomain> domain_;
};

} // namespace nibx
