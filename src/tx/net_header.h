// The Ethernet, IPv4 and UDP headers of the packets that a stream sends. Checksums are left to the adapter.
#pragma once

#include "device/mac_address.h"
#include "util/byte_order.h"
#include "util/udp_headers.h"

#include <kestrova/host.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace kestrova {

/// What the IPv4 length field leaves for the application's header and the payload.
constexpr uint32_t max_udp_payload = UINT16_MAX - ip_udp_header_size;

constexpr uint8_t type_of_service(uint8_t dscp, uint8_t ecn)
{
    return static_cast<uint8_t>(dscp << 2 | ecn);
}

/// RFC 1112, section 6.4.
inline MacAddress multicast_mac(const in_addr& group)
{
    const auto* const octets = reinterpret_cast<const uint8_t*>(&group);
    return {0x01, 0x00, 0x5E, static_cast<uint8_t>(octets[1] & 0x7F), octets[2], octets[3]};
}

struct Endpoint {
    MacAddress mac{};
    sockaddr_in address{};
};

/// The headers of one packet, in place. IPv4 and UDP fields are found from the end, whatever the VLAN tag.
class PacketHeader {
public:
    PacketHeader(uint8_t* begin, uint16_t length) : begin_{begin}, ip_{begin + length - ip_udp_header_size} {}

    /// Where the application's header goes.
    uint8_t* end() const { return ip_ + ip_udp_header_size; }

    void set_tos(uint8_t tos) const { ip_[tos_offset] = tos; }

    /// At most max_udp_payload.
    void set_udp_payload_size(uint32_t size) const
    {
        store_big_endian<uint16_t>(ip_ + total_length_offset,
                                   static_cast<uint16_t>(size + ip_udp_header_size));
        store_big_endian<uint16_t>(ip_ + udp_length_offset, static_cast<uint16_t>(size + udp_header_size));
    }

    void set_destination(const Endpoint& to) const
    {
        std::memcpy(begin_, to.mac.data(), to.mac.size());
        std::memcpy(ip_ + destination_offset, &to.address.sin_addr, sizeof to.address.sin_addr);
        std::memcpy(ip_ + destination_port_offset, &to.address.sin_port, sizeof to.address.sin_port);
    }

private:
    static constexpr size_t tos_offset = 1;
    static constexpr size_t total_length_offset = 2;
    static constexpr size_t destination_offset = 16;
    static constexpr size_t destination_port_offset = 22;
    static constexpr size_t udp_length_offset = 24;

    uint8_t* begin_;
    uint8_t* ip_;
};

struct NetHeaderFields {
    Endpoint source;
    Endpoint destination;
    /// 0 for no tag.
    uint16_t vlan_id = 0;
    uint8_t pcp = 0;
    uint8_t dscp = 0;
    uint8_t ecn = 0;
    uint8_t ttl = 0;
};

/// What all packets of a stream have in common. Its length fields are 0.
struct NetHeader {
    std::array<uint8_t, tagged_header_size> bytes{};
    uint16_t length = 0;
};

NetHeader fill_net_header(const NetHeaderFields& fields);

} // namespace kestrova
