// The test picture and the test tone. A chunk depends on nothing but its number, so a receiver can make what
// it ought to get.
#pragma once

#include "sender.h"

#include <vector>

namespace example {

/// For video, colour bars with a bouncing ball, two moving sweeps and a frame counter. For audio, 440 Hz in
/// the first channel and the next harmonic in each further one. The format must outlive the source.
Source test_signal(const Format& format);

/// Converts a picture, packed as RFC 4175 has it, to 8-bit R, G, B.
std::vector<uint8_t> to_rgb(Bytes picture);

} // namespace example
