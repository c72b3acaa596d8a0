// Named fields of the adapter's big-endian formats, so that no shift or byte swap is written by hand.
#pragma once

#include "util/byte_order.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrova {

/// Bits `high` to `low` of the big-endian 32-bit word at `byte`.
struct Field {
    size_t byte;
    unsigned high = 31;
    unsigned low = 0;

    /// The largest value that the field holds.
    constexpr uint32_t max() const { return UINT32_MAX >> (31 - (high - low)); }

    /// The same field of a block that starts `base` bytes into the buffer.
    constexpr Field at(size_t base) const { return {base + byte, high, low}; }
};

/// The big-endian 64-bit word at `byte`.
struct Field64 {
    size_t byte;

    constexpr Field64 at(size_t base) const { return {base + byte}; }
};

inline uint32_t get_field(std::span<const uint8_t> buffer, Field field)
{
    assert(field.byte + sizeof(uint32_t) <= buffer.size());
    return (load_big_endian<uint32_t>(buffer.data() + field.byte) >> field.low) & field.max();
}

/// Bits of `value` that do not fit are dropped; the word's other fields stay as they are.
inline void set_field(std::span<uint8_t> buffer, Field field, uint32_t value)
{
    const uint32_t others = get_field(buffer, Field{field.byte}) & ~(field.max() << field.low);
    store_big_endian<uint32_t>(buffer.data() + field.byte, others | ((value & field.max()) << field.low));
}

inline uint64_t get_field(std::span<const uint8_t> buffer, Field64 field)
{
    assert(field.byte + sizeof(uint64_t) <= buffer.size());
    return load_big_endian<uint64_t>(buffer.data() + field.byte);
}

inline void set_field(std::span<uint8_t> buffer, Field64 field, uint64_t value)
{
    assert(field.byte + sizeof(uint64_t) <= buffer.size());
    store_big_endian<uint64_t>(buffer.data() + field.byte, value);
}

} // namespace kestrova
