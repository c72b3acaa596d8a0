// The packet fields that flow groups and their rules match on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qlam {

/// In wire order.
using mac_address = std::array<uint8_t, 6>;

enum class l4_protocol : uint32_t { none = 0, tcp = 1, udp = 2 };

/// The parts of a `match_params` that a group looks at.
enum match_criteria_flags : uint8_t {
    MATCH_OUTER_HEADERS = 0x01,
    MATCH_METADATA_REGISTERS = 0x08,
    MATCH_PROGRAMMABLE_FIELDS = 0x20,
};

/// A field that a parse-graph node samples.
struct programmable_field {
    uint32_t value = 0;
    uint32_t id = 0;

    bool operator==(const programmable_field&) const = default;
};

/// As a group's criteria, each field that is not zero is matched and holds its mask; as a rule's match value
/// it holds the value. Numbers are in host order.
struct match_params {
    mac_address src_mac{};
    mac_address dst_mac{};
    uint16_t ethertype = 0;
    uint16_t vlan_id = 0; ///< 12 bits. Matching on it also requires a VLAN tag.
    uint32_t src_ip = 0;
    uint32_t dst_ip = 0;
    uint8_t ip_protocol = 0;
    uint8_t ip_version = 0; ///< 4 bits.
    l4_protocol l4_type = l4_protocol::none;
    uint16_t src_port = 0;
    uint16_t dst_port = 0;
    std::vector<programmable_field>
        programmable_fields; ///< At most 8; as many in a value as in its criteria.
    uint32_t metadata_reg_c_0 = 0;

    bool operator==(const match_params&) const = default;
};

} // namespace qlam
