// Conversions and products that stop at the limits of their type, for numbers that come from outside.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>

namespace kestrova {

/// Holds the product of any two 64-bit numbers.
__extension__ using uint128 = unsigned __int128;

/// The integer part of `value`, or the nearest that T holds. NaN gives 0.
template <std::unsigned_integral T>
constexpr T saturate(double value)
{
    constexpr T max = std::numeric_limits<T>::max();
    if (!(value > 0))
        return 0;
    return value >= static_cast<double>(max) ? max : static_cast<T>(value);
}

template <std::unsigned_integral T>
constexpr T saturate(uint128 value)
{
    constexpr T max = std::numeric_limits<T>::max();
    return value >= max ? max : static_cast<T>(value);
}

} // namespace kestrova
