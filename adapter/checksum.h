// The Internet checksum (RFC 1071) of IPv4 headers and UDP datagrams.
#pragma once

#include <cstdint>
#include <span>

namespace nibx {

/// What data that includes its own, correct checksum sums to.
constexpr uint16_t good_sum = 0xFFFF;

/// The one's complement sum of at most 128 KiB, in the byte order in which it would stand in the packet.
uint16_t internet_sum(std::span<const uint8_t> bytes);

/// The same over a whole UDP datagram and the pseudo header that it takes from its IPv4 header (RFC 768).
uint16_t udp_sum(const uint8_t* ipv4_header, std::span<const uint8_t> datagram);

struct ChecksumOffloads {
    bool ipv4 = false;
    bool udp = false;
};

/// Fills in those that are asked for and that the Ethernet frame has. True when both are now right.
bool fill_checksums(std::span<uint8_t> frame, ChecksumOffloads offloads);

} // namespace nibx
