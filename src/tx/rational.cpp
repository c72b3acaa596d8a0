#include "tx/rational.h"

#include "core/exceptions.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace kestrova::Rational {
namespace {

constexpr uint64_t max_term = 1'000'000'000;

struct Fraction {
    uint64_t numerator;
    uint64_t denominator;
};

uint64_t magnitude(int64_t value)
{
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

bool within_bound(Fraction fraction)
{
    return fraction.numerator <= max_term && fraction.denominator <= max_term;
}

/// Expands a fraction in lowest terms. No convergent has larger terms than it, so nothing overflows.
Fraction last_convergent_within_bound(Fraction rest)
{
    Fraction previous{0, 1};
    Fraction current{1, 0};
    while (rest.denominator != 0) {
        const uint64_t quotient = rest.numerator / rest.denominator;
        const Fraction next{quotient * current.numerator + previous.numerator,
                            quotient * current.denominator + previous.denominator};
        if (!within_bound(next))
            break;
        previous = std::exchange(current, next);
        rest = {rest.denominator, rest.numerator % rest.denominator};
    }
    return current;
}

} // namespace

void normalize(uint64_t& numerator, uint64_t& denominator)
{
    if (numerator == 0)
        return;
    if (denominator == 0)
        throw RationalE{"Rational: division by zero"};
    const uint64_t divisor = std::gcd(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
}

Approximation approximate(int64_t numerator, int64_t denominator)
{
    Fraction fraction{magnitude(numerator), magnitude(denominator)};
    if (const uint64_t divisor = std::gcd(fraction.numerator, fraction.denominator))
        fraction = {fraction.numerator / divisor, fraction.denominator / divisor};

    const bool exact = within_bound(fraction);
    if (!exact)
        fraction = last_convergent_within_bound(fraction);

    const int64_t sign = (numerator < 0) != (denominator < 0) ? -1 : 1;
    return {sign * static_cast<int64_t>(fraction.numerator), static_cast<int64_t>(fraction.denominator),
            exact};
}

Approximation approximate(double value)
{
    if (std::isnan(value))
        return {};
    if (std::abs(value) > INT32_MAX)
        return {.numerator = value < 0 ? -1 : 1};

    // The largest power of two that leaves the numerator within 62 bits.
    int exponent = 0;
    std::frexp(value, &exponent);
    const int64_t denominator = int64_t{1} << (61 - std::max(exponent - 1, 0));
    const double numerator = std::floor(value * static_cast<double>(denominator) + 0.5);
    return approximate(static_cast<int64_t>(numerator), denominator);
}

} // namespace kestrova::Rational
