// Big-endian numbers, as the wire and the adapter keep them.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kestrova {

static_assert(std::endian::native == std::endian::little);

template <std::unsigned_integral T>
constexpr T to_big_endian(T value)
{
    if constexpr (sizeof(T) == 1)
        return value;
    else if constexpr (sizeof(T) == 2)
        return __builtin_bswap16(value);
    else if constexpr (sizeof(T) == 4)
        return __builtin_bswap32(value);
    else
        return __builtin_bswap64(value);
}

template <std::unsigned_integral T>
constexpr T from_big_endian(T value)
{
    return to_big_endian(value);
}

/// Reads a big-endian number at any alignment.
template <std::unsigned_integral T>
T load_big_endian(const void* from)
{
    T value;
    std::memcpy(&value, from, sizeof value);
    return from_big_endian(value);
}

/// Writes a big-endian number at any alignment. The width is always spelled out: store_big_endian<uint16_t>.
template <std::unsigned_integral T>
void store_big_endian(void* to, std::type_identity_t<T> value)
{
    value = to_big_endian(value);
    std::memcpy(to, &value, sizeof value);
}

/// A big-endian member of a record, assigned and read as an ordinary number.
template <std::unsigned_integral T>
class BigEndian {
public:
    BigEndian() = default;
    constexpr BigEndian(T value) : stored_{to_big_endian(value)} {}
    constexpr operator T() const { return value(); }
    constexpr T value() const { return from_big_endian(stored_); }

private:
    T stored_;
};

using be16 = BigEndian<uint16_t>;
using be32 = BigEndian<uint32_t>;
using be64 = BigEndian<uint64_t>;

} // namespace kestrova
