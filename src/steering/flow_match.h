// What the steering layouts share in describing the packets of a flow.
#pragma once

#include "control_plane/match_params.h"

#include <kestrova/input_flow.h>

#include <cstdint>

namespace kestrova::steering {

/// The most significant of the number's six bytes is the first on the wire.
constexpr qlam::mac_address mac_from_number(uint64_t number)
{
    qlam::mac_address mac{};
    for (auto byte = mac.rbegin(); byte != mac.rend(); ++byte, number >>= 8)
        *byte = static_cast<uint8_t>(number);
    return mac;
}

constexpr uint64_t mac_to_number(const qlam::mac_address& mac)
{
    uint64_t number = 0;
    for (const uint8_t byte : mac)
        number = number << 8 | byte;
    return number;
}

constexpr uint16_t vlan_id_of(const kvx_flow_l2& link)
{
    return static_cast<uint16_t>(link.vlan_id & 0xFFF);
}

/// The ids in an eCPRI word of an extended flow: the reverse of KVX_ECPRI_MATCH.
struct EcpriIds {
    uint32_t pc_id = 0;
    uint32_t subframe_id = 0;
    uint32_t slot_id = 0;
    uint32_t section_id = 0;

    static constexpr EcpriIds from(uint64_t word)
    {
        const auto bits = [word](int low, int count) {
            return static_cast<uint32_t>(word >> low) & ((1u << count) - 1);
        };
        return {bits(0, 16), bits(16, 4), bits(20, 6), bits(26, 12)};
    }
};

/// What tells one flow's root rule from another's.
struct FlowRuleKey {
    qlam::mac_address src_mac{};
    qlam::mac_address dst_mac{};
    uint16_t vlan_id = 0;
    uint32_t src_ip = 0;
    uint32_t dst_ip = 0;
    uint8_t ip_protocol = 0;
    uint16_t src_port = 0;
    uint16_t dst_port = 0;
    qlam::l4_protocol l4_type{};

    static FlowRuleKey from(const qlam::match_params& match)
    {
        return {match.src_mac,     match.dst_mac,  match.vlan_id,  match.src_ip, match.dst_ip,
                match.ip_protocol, match.src_port, match.dst_port, match.l4_type};
    }

    bool operator==(const FlowRuleKey&) const = default;
};

} // namespace kestrova::steering
