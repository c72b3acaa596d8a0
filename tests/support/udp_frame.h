// Ethernet frames with IPv4 and UDP, as a peer would send them.
#pragma once

#include <kestrova/host.h>

#include <cstdint>
#include <span>
#include <vector>

namespace kestrova::test {

using Bytes = std::vector<uint8_t>;

/// Both checksums are right. A `vlan_id` of 0 leaves the tag out.
Bytes udp_frame(const sockaddr_in& source, const sockaddr_in& destination, std::span<const uint8_t> payload,
                uint16_t vlan_id = 0);

/// An RTP packet of `size` bytes, at least 14, with the extended sequence number of SMPTE ST 2110-20. The
/// rest of it differs from byte to byte and from packet to packet.
Bytes rtp_packet(uint32_t sequence, size_t size);

} // namespace kestrova::test
