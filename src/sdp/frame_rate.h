// Frame rates are whole numbers or multiples of 1/1001. Both ways of writing one go through the same
// multiplication here, so that 29.97 and 30000/1001 give the very same double.
#pragma once

#include "sdp/fmtp_records.h"

#include <cmath>

namespace kestrova {

constexpr int sdp_fractional_rate_denominator = 1001;

struct sdp_frame_rate {
    double fps;
    bool is_integer;

    /// From the exactframerate parameter.
    static sdp_frame_rate from_exact(sdp_exact_frame_rate rate)
    {
        return rate.is_integer ? whole(rate.numerator) : fractional(rate.numerator);
    }

    /// From an a=framerate line.
    static sdp_frame_rate from_decimal(double rate)
    {
        return rate == std::trunc(rate) ? whole(rate)
                                        : fractional(std::round(rate * sdp_fractional_rate_denominator));
    }

    bool operator==(const sdp_frame_rate&) const = default;

private:
    static sdp_frame_rate whole(double rate) { return {rate, true}; }
    static sdp_frame_rate fractional(double numerator)
    {
        return {numerator * (1.0 / sdp_fractional_rate_denominator), false};
    }
};

} // namespace kestrova
