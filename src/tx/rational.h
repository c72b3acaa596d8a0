// Fractions of 64-bit integers, for the schedule that is kept against the adapter's real-time clock.
#pragma once

#include <cstdint>

namespace kestrova::Rational {

/// Reduces a fraction to its lowest terms. Throws RationalE for a zero denominator under anything but zero.
void normalize(uint64_t& numerator, uint64_t& denominator);

struct Approximation {
    int64_t numerator = 0;
    /// Never negative.
    int64_t denominator = 0;
    bool exact = false;
};

/// The last convergent of the fraction whose terms are at most 1,000,000,000.
Approximation approximate(int64_t numerator, int64_t denominator);

/// The same for a real number. NaN gives 0/0, and a magnitude beyond 31 bits gives 1/0 with its sign.
Approximation approximate(double value);

} // namespace kestrova::Rational
