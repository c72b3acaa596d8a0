#include "control_plane/flow_rule.h"

#include "control_plane/allocation.h"
#include "control_plane/flow_layout.h"
#include "control_plane/flow_matcher.h"
#include "control_plane/trace.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace qlam {
namespace {

using match_buffer = Block<match_block_size>;

constexpr uint16_t ethertype_ipv4 = 0x0800;
constexpr uint16_t ethertype_ipv6 = 0x86dd;
constexpr uint8_t protocol_tcp = 6;

uint32_t first_word(const std::array<uint8_t, 16>& address)
{
    uint32_t word = 0;
    std::memcpy(&word, address.data(), sizeof word);
    return word;
}

void write_ipv4_addresses(match_buffer& block, const flow_rule_match& from)
{
    // A caller may keep an address of either family in the wide fields.
    const bool in_wide_fields = (from.src_ip == 0 && first_word(from.src_ipv6) != 0) ||
                                (from.dst_ip == 0 && first_word(from.dst_ipv6) != 0);
    block.set(match::src_ipv4, in_wide_fields ? first_word(from.src_ipv6) : from.src_ip);
    block.set(match::dst_ipv4, in_wide_fields ? first_word(from.dst_ipv6) : from.dst_ip);
}

/// `from` is the mask or the value. Both blocks have the same fields, which the two choose together.
match_buffer make_block(const flow_rule_match& from, const flow_rule_match& mask,
                        const flow_rule_match& value)
{
    match_buffer block;
    if (mask.dst_mac != mac_address{})
        std::ranges::copy(from.dst_mac, &block[match::dst_mac]);
    block.set(match::ethertype, from.ethertype);
    if (mask.vlan_id != 0) {
        block.set(match::vlan_id, from.vlan_id);
        block.set(match::has_vlan_tag, true);
    }
    block.set(match::ip_protocol, from.protocol);
    if (mask.ip_version != 0)
        block.set(match::ip_version, from.ip_version);

    const bool family_is_fixed =
        mask.ethertype == match::ethertype.max() && mask.ip_version == match::ip_version.max();
    if (family_is_fixed && value.ethertype == ethertype_ipv4 && value.ip_version == 4)
        write_ipv4_addresses(block, from);
    if (family_is_fixed && value.ethertype == ethertype_ipv6 && value.ip_version == 6) {
        std::ranges::copy(from.src_ipv6, &block[match::src_ipv6]);
        std::ranges::copy(from.dst_ipv6, &block[match::dst_ipv6]);
    }

    const size_t ports = value.protocol == protocol_tcp ? match::tcp_ports : match::udp_ports;
    block.set(match::src_port.at(ports), from.src_port);
    block.set(match::dst_port.at(ports), from.dst_port);
    return block;
}

/// A TIR that does not exist on the adapter keeps its place, as zeros.
std::vector<dcmd::fwd_dest> describe(const std::vector<const tir*>& tirs)
{
    std::vector<dcmd::fwd_dest> described(tirs.size());
    for (size_t i = 0; i < tirs.size(); ++i) {
        if (tirs[i]->get_driver_handle() && tirs[i]->get_fwd_dest(described[i]) == status::ok)
            QLAM_TRACE("tir_id[%zi] 0x%x (0x%x)", i, described[i].id, described[i].id);
    }
    return described;
}

} // namespace

flow_rule::flow_rule(dcmd::ctx* ctx, uint16_t priority, const flow_rule_match& mask,
                     const flow_rule_match& value)
    : obj{ctx}, priority_{priority}, mask_{mask}, value_{value}
{}

status flow_rule::add_dest_tir(tir& destination)
{
    return try_allocating([&] { destinations_.push_back(&destination); }) ? status::ok : status::no_memory;
}

status flow_rule::set_flow_id(uint32_t flow_id)
{
    if (flow_id > max_flow_id)
        return status::out_of_range;
    flow_id_ = flow_id;
    return status::ok;
}

status flow_rule::apply()
{
    if (!get_ctx()) {
        QLAM_ERROR("Context is unknown");
        return status::no_context;
    }
    if (destinations_.empty()) {
        QLAM_ERROR("Not TIRs sets to apply flow_rule");
        return status::not_applied;
    }

    const match_buffer mask = make_block(mask_, mask_, value_);
    const match_buffer value = make_block(value_, mask_, value_);
    QLAM_TRACE(
        "sz: %zd ethertype: 0x%x vlan_id: 0x%x protocol: 0x%x ip_version: %x src_port: 0x%x dst_port: 0x%x",
        mask.size(), mask_.ethertype, mask_.vlan_id, mask_.protocol, mask_.ip_version, mask_.src_port,
        mask_.dst_port);
    if (const mac_address& mac = value_.dst_mac; mask_.dst_mac != mac_address{})
        QLAM_TRACE("dmac [%x:%x:%x:%x:%x:%x]", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);

    std::optional<dcmd::action_fwd> forward;
    if (!try_allocating([&] { forward.emplace(describe(destinations_)); }))
        return status::no_memory;
    dcmd::flow_desc desc{
        .match_mask = mask, .match_value = value, .flow_tag = flow_id_, .priority = priority_};
    forward->fill_flow_desc(desc);

    driver_rule_ = get_ctx()->create_flow(desc);
    return driver_rule_ ? status::ok : status::create_failed;
}

} // namespace qlam
