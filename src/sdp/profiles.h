// The two families of standards that the parser can read. Each profile refuses the texts of the other.
#pragma once

#include "sdp/parser.h"

namespace kestrova {

/// SMPTE ST 2110-20, -22, -30, -31 and -40.
extern const sdp_specific sdp_smpte2110;

/// SMPTE ST 2022-6 and -8.
extern const sdp_specific sdp_smpte2022;

} // namespace kestrova
