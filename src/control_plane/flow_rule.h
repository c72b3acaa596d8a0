// The simple way to steer one flow: a rule in the root receive table that forwards to TIRs, with no table,
// group or action objects.
#pragma once

#include "control_plane/match_params.h"
#include "control_plane/tir.h"

namespace qlam {

/// Serves as the mask and as the value. Numbers are in host order.
struct flow_rule_match {
    mac_address dst_mac{};
    uint16_t ethertype = 0; ///< Addresses are matched only under a full mask here and in `ip_version`.
    uint16_t vlan_id = 0;   ///< 12 bits.
    uint32_t dst_ip = 0;
    uint32_t src_ip = 0;
    uint16_t dst_port = 0;
    uint16_t src_port = 0;
    uint8_t protocol = 0;
    uint8_t ip_version = 0;
    std::array<uint8_t, 16> dst_ipv6{}; ///< In wire order.
    std::array<uint8_t, 16> src_ipv6{};
};

class flow_rule final : public obj {
public:
    static constexpr uint32_t max_flow_id = 0xfffff;

    flow_rule(dcmd::ctx* ctx, uint16_t priority, const flow_rule_match& mask, const flow_rule_match& value);

    /// The TIR stays the caller's, and must live for as long as the rule is installed.
    status add_dest_tir(tir& destination);

    /// Sets the tag of the flow's packets; `out_of_range` above `max_flow_id`.
    status set_flow_id(uint32_t flow_id);

    /// Installs the rule as it now stands.
    status apply();

    /// Takes the rule out of the root table, as deleting it does.
    void revoke() { driver_rule_.reset(); }

private:
    uint16_t priority_;
    flow_rule_match mask_;
    flow_rule_match value_;
    std::vector<const tir*> destinations_;
    uint32_t flow_id_ = 0;
    std::unique_ptr<dcmd::flow> driver_rule_;
};

} // namespace qlam
