#include "support/udp_frame.h"

#include "util/byte_order.h"

#include <algorithm>
#include <cstring>

namespace kestrova::test {
namespace {

/// RFC 1071.
uint16_t checksum(std::span<const uint8_t> bytes, uint32_t sum = 0)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        sum += i % 2 == 0 ? bytes[i] << 8 : bytes[i];
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

} // namespace

Bytes udp_frame(const sockaddr_in& source, const sockaddr_in& destination, std::span<const uint8_t> payload,
                uint16_t vlan_id)
{
    const size_t link_size = vlan_id != 0 ? 18 : 14;
    const auto udp_size = static_cast<uint16_t>(8 + payload.size());
    Bytes frame(link_size + 20 + udp_size);

    store_big_endian<uint32_t>(&frame[6], 0x0200'5E10);
    store_big_endian<uint32_t>(&frame[12], 0x8100'0000 | vlan_id);
    store_big_endian<uint16_t>(&frame[link_size - 2], 0x0800);

    uint8_t* const ip = &frame[link_size];
    store_big_endian<uint32_t>(ip, 0x4500'0000 | (20 + udp_size));
    ip[8] = 64;
    ip[9] = 17;
    std::memcpy(ip + 12, &source.sin_addr, 4);
    std::memcpy(ip + 16, &destination.sin_addr, 4);
    store_big_endian<uint16_t>(ip + 10, checksum({ip, 20}));

    uint8_t* const udp = ip + 20;
    std::memcpy(udp, &source.sin_port, 2);
    std::memcpy(udp + 2, &destination.sin_port, 2);
    store_big_endian<uint16_t>(udp + 4, udp_size);
    std::copy(payload.begin(), payload.end(), udp + 8);
    // The two addresses of the pseudo-header stand right in front of the UDP header.
    const uint16_t sum = checksum({ip + 12, size_t{8} + udp_size}, 17 + udp_size);
    store_big_endian<uint16_t>(udp + 6, sum != 0 ? sum : 0xFFFF);
    return frame;
}

Bytes rtp_packet(uint32_t sequence, size_t size)
{
    Bytes packet(size);
    for (size_t i = 0; i < size; ++i)
        packet[i] = static_cast<uint8_t>(1 + (sequence + i * 7) % 251);
    store_big_endian<uint32_t>(&packet[0], 0x8060'0000 | (sequence & 0xFFFF));
    store_big_endian<uint16_t>(&packet[12], static_cast<uint16_t>(sequence >> 16));
    return packet;
}

} // namespace kestrova::test
