// Checks a frame's lengths and checksums as it arrives.
#pragma once

#include "adapter/steering/packet.h"

namespace nibx {

/// Also trims the Ethernet padding behind a UDP datagram, so that a short packet keeps its true size.
/// With `sums_known_good` the wire vouches for the checksums, and only the lengths are checked.
Integrity check_integrity(Frame& frame, bool sums_known_good);

} // namespace nibx
