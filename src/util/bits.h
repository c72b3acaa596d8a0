// Rounding and powers of two.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace kestrova {

template <std::unsigned_integral T>
constexpr T div_ceil(T value, std::type_identity_t<T> divisor)
{
    return static_cast<T>(value / divisor + (value % divisor != 0));
}

/// The next multiple of `step`, which need not be a power of two.
template <std::unsigned_integral T>
constexpr T align_up(T value, std::type_identity_t<T> step)
{
    return static_cast<T>(div_ceil(value, step) * step);
}

/// The smallest n for which 2^n is at least `value`.
constexpr uint32_t ceil_log2(uint64_t value)
{
    return value <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(value - 1));
}

} // namespace kestrova
