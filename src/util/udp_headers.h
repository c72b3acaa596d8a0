// The Ethernet, IPv4 and UDP headers in front of a packet, as far as several layers must agree on them.
#pragma once

#include <cstdint>

namespace kestrova {

constexpr uint16_t ethertype_ipv4 = 0x0800;

constexpr uint16_t udp_header_size = 8;
constexpr uint16_t ip_udp_header_size = 28;
constexpr uint16_t untagged_header_size = 42;
constexpr uint16_t tagged_header_size = 46;

/// The VLAN id in the tag control field of an IEEE 802.1Q tag, below the drop-eligible bit and the priority.
constexpr uint16_t vlan_id_mask = 0x0FFF;

constexpr uint16_t network_header_size(uint16_t vlan_id)
{
    return vlan_id != 0 ? tagged_header_size : untagged_header_size;
}

} // namespace kestrova
