// The flows of the split pipeline. Each has a socket, a TIR, a rule that leads its packets into the pipeline
// and one that leads them out.
#include "core/format_text.h"
#include "steering/rtp_dhds_steering_layout.h"

#include "control_plane/adapter.h"
#include "core/log.h"
#include "core/socket_address.h"
#include "device/qlam_status.h"
#include "device/tir.h"
#include "util/udp_headers.h"

#include <algorithm>

namespace kestrova::steering {

using namespace rtpdhds;

namespace {

constexpr const char* attach_name = "attach_flow_helper";

/// Addresses and ports come in network byte order.
qlam::match_params udp_match(uint16_t vlan_id, const kvx_flow_l3& addresses, const kvx_flow_l4& ports)
{
    return {.ethertype = ethertype_ipv4,
            .vlan_id = vlan_id,
            .src_ip = ntohl(addresses.src_ip),
            .dst_ip = ntohl(addresses.dst_ip),
            .ip_protocol = IPPROTO_UDP,
            .ip_version = 4,
            .l4_type = qlam::l4_protocol::udp,
            .src_port = ntohs(ports.src_port),
            .dst_port = ntohs(ports.dst_port)};
}

qlam::match_params extended_match_value(const kvx_in_flow_attr_ex& flow)
{
    qlam::match_params match = udp_match(vlan_id_of(flow.l2_value), flow.l3_value, flow.l4_value);
    match.src_mac = mac_from_number(flow.l2_value.src_mac);
    match.dst_mac = mac_from_number(flow.l2_value.dst_mac);
    return match;
}

in_addr to_in_addr(uint32_t host_order)
{
    in_addr address{};
    address.s_addr = htonl(host_order);
    return address;
}

Group root_group_of(const FlowRuleKey& key)
{
    if (key.src_port != 0)
        return key.src_ip != 0 ? Group::root_source_ip_and_port : Group::root_source_port;
    return key.src_ip != 0 ? Group::root_source_ip : Group::root_any_source;
}

void log_flow_rule(const qlam::match_params& match, const char* prefix, uint32_t flow_tag)
{
    KV_LOG(debug,
           "{} L2 -> source MAC: {:#x} | destination MAC: {:#x} | VLAN ID: {:#x} | EtherType: {:#x} || "
           "L3 -> source IP: {} | destination IP: {} | IP version: {:#x} | IP protocol: {:#x} || "
           "L4 -> source port: {} | destination port: {} | protocol: {:#x}{}",
           prefix, mac_to_number(match.src_mac), mac_to_number(match.dst_mac), match.vlan_id, match.ethertype,
           ip_to_string(to_in_addr(match.src_ip)), ip_to_string(to_in_addr(match.dst_ip)), match.ip_version,
           match.ip_protocol, match.src_port, match.dst_port, static_cast<uint32_t>(match.l4_type),
           flow_tag != 0 ? format_text(" || flow_tag: {}", flow_tag) : "");
}

kvx_status_t read_tir_number(const qlam::tir& tir, uint32_t& number, const char* log_name)
{
    const qlam::status status = tir.get_id(number);
    if (status != qlam::status::ok)
        KV_LOG_AS(log_name, error, "Failed to get TIR ID, qlam status: {}", status);
    return qlam_status_to_kvx_status(status);
}

// Each of these three is empty, with an error line, when memory ran out.

auto create_flow_action_modify_set_meta_reg_c0(const qlam::flow_action_factory& factory, uint32_t tir_number)
{
    auto action = factory.create_flow_action_modify(
        {.actions = {{.field = qlam::MODIFY_METADATA_REG_C_0, .data = tir_number}}});
    if (!action)
        KV_LOG(error, "Failed to create flow action modify set meta register c 0 to TIR ID");
    return action;
}

auto create_flow_action_forward_to_tir(const qlam::flow_action_factory& factory, qlam::tir& tir)
{
    auto action = factory.create_flow_action_fwd({&tir});
    if (!action)
        KV_LOG(error, "Failed to create forward to TIR action");
    return action;
}

auto create_flow_action_flow_tag(const qlam::flow_action_factory& factory, uint32_t flow_tag)
{
    auto action = factory.create_flow_action_tag(flow_tag);
    if (!action)
        KV_LOG(error, "Failed to create flow tag action");
    return action;
}

} // namespace

qlam::match_params RTPDHDSSteeringLayout::match_value(const kvx_in_flow_attr& flow) const
{
    const sockaddr_in& source = flow.remote_addr;
    const sockaddr_in& destination = flow.local_addr;
    return udp_match(device().vlan_id(), {source.sin_addr.s_addr, destination.sin_addr.s_addr},
                     {source.sin_port, destination.sin_port});
}

// Attaching

kvx_status_t RTPDHDSSteeringLayout::attach_flow(uint32_t& flow_id, const kvx_in_flow_attr& flow, uint32_t rqn)
{
    return attach_flow_helper(flow_id, match_value(flow), flow.flow_id, rqn);
}

kvx_status_t RTPDHDSSteeringLayout::attach_flow(uint32_t& flow_id, const kvx_in_flow_attr_ex& flow,
                                                uint32_t rqn)
{
    return attach_flow_helper(flow_id, extended_match_value(flow), flow.flow_tag, rqn);
}

kvx_status_t RTPDHDSSteeringLayout::attach_flow_helper(uint32_t& flow_id, const qlam::match_params& match,
                                                       uint32_t flow_tag, uint32_t rqn)
{
    const std::lock_guard guard{mutex_};
    // Another stream may have attached the flow since the caller asked.
    if (is_attached(match))
        return KVX_ERR_PARAM_1;
    if (free_ids_.is_exhausted()) {
        KV_LOG(error, "All {} RTP dynamic header data split flow IDs are in use", max_flows);
        return KVX_ERR_NO_RESOURCE;
    }

    RTPDHDSFlowEntry flow{.key = FlowRuleKey::from(match)};
    if (const kvx_status_t status = join(flow))
        return status;
    if (const auto status = create_tir(adapter(), rqn, flow.tir); status != qlam::status::ok) {
        KV_LOG(error, "Failed to create TIR object, qlam status: {}", status);
        return qlam_status_to_kvx_status(status);
    }
    if (const kvx_status_t status = add_flow_rule_root_flow_table(flow, match)) {
        KV_LOG(error, "Failed to attach flow on root table, status {}", status);
        return status;
    }
    if (const kvx_status_t status = add_flow_rule_forward_to_rq_flow_table(flow, flow_tag)) {
        KV_LOG(error, "Failed to attach flow on forward to RQ table, status {}", status);
        return status;
    }

    flows_.emplace(free_ids_.next(), std::move(flow));
    flow_id = free_ids_.take();
    log_flow_rule(match, "Attached rule:", flow_tag);
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::join(RTPDHDSFlowEntry& flow) const
{
    flow.socket = std::make_unique<FlowSocket>(
        make_socket_address(to_in_addr(flow.key.dst_ip), flow.key.dst_port),
        make_socket_address(parse_ipv4(device().ip()).value(), 0), to_in_addr(flow.key.src_ip));
    if (const kvx_status_t status = flow.socket->connect()) {
        KV_LOG_AS(attach_name, error, "Failed to do socket connect failed, status {}", status);
        return status;
    }
    if (const kvx_status_t status = flow.socket->join_mc()) {
        KV_LOG_AS(attach_name, error, "Failed to join multicast group, status {}", status);
        return status;
    }
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::add_flow_rule_root_flow_table(RTPDHDSFlowEntry& flow,
                                                                  const qlam::match_params& match)
{
    uint32_t tir_number = 0;
    if (const kvx_status_t status = read_tir_number(*flow.tir, tir_number, __func__))
        return status;
    const SharedAction note_tir = create_flow_action_modify_set_meta_reg_c0(action_factory_, tir_number);
    if (!note_tir) {
        KV_LOG(error, "Failed to create flow modify action set meta register c 0 for TIR ID");
        return KVX_ERR_STEERING;
    }
    if (match.dst_ip == 0 || match.dst_port == 0) {
        KV_LOG(error, "Unsupported permutation of source/destination IPs and ports");
        return KVX_ERR_PARAM_2;
    }

    const qlam::flow_rule_attr attributes{.priority = root_rule_priority,
                                          .match_value = match,
                                          .actions = {note_tir, actions_.at(Action::to_port_rewrite)}};
    const kvx_status_t status = add_flow_rule_helper(root_group_of(flow.key), flow.root_rule, attributes);
    if (status != KVX_OK)
        KV_LOG(error, "Failed to add flow rule to root table");
    return status;
}

kvx_status_t RTPDHDSSteeringLayout::add_flow_rule_forward_to_rq_flow_table(RTPDHDSFlowEntry& flow,
                                                                           uint32_t flow_tag)
{
    uint32_t tir_number = 0;
    if (const kvx_status_t status = read_tir_number(*flow.tir, tir_number, __func__))
        return status;
    const SharedAction deliver = create_flow_action_forward_to_tir(action_factory_, *flow.tir);
    if (!deliver)
        return KVX_ERR_OUT_OF_MEMORY;

    qlam::flow_rule_attr attributes{.flow_index = free_ids_.next(),
                                    .actions = {deliver, actions_.at(Action::restore_port)}};
    attributes.match_value.metadata_reg_c_0 = tir_number;
    if (flow_tag != 0) {
        const SharedAction tag = create_flow_action_flow_tag(action_factory_, flow_tag);
        if (!tag) {
            KV_LOG(error, "Failed to create flow tag action");
            return KVX_ERR_OUT_OF_MEMORY;
        }
        attributes.actions.push_back(tag);
    }
    return add_flow_rule_helper(Group::forward_to_rq, flow.forward_rule, attributes);
}

// Detaching

kvx_status_t RTPDHDSSteeringLayout::detach_flow(uint32_t flow_id)
{
    const std::lock_guard guard{mutex_};
    const auto found = flows_.find(flow_id);
    if (found == flows_.end()) {
        KV_LOG(error, "Flow with ID {} doesn't exist", flow_id);
        return KVX_ERR_PARAM_1;
    }
    if (const kvx_status_t status = remove_flow_rule_forward_to_rq_flow_table(found->second)) {
        KV_LOG(error, "Failed to remove flow rule from forward to RQ flow table, status {}", status);
        return status;
    }
    if (const kvx_status_t status = remove_flow_rule_root_flow_table(found->second)) {
        KV_LOG(error, "Failed to remove flow rule from root flow table, status {}", status);
        return status;
    }
    flows_.erase(found);
    free_ids_.give_back(flow_id);
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::remove_flow_rule_forward_to_rq_flow_table(RTPDHDSFlowEntry& flow)
{
    if (!flow.forward_rule.exists()) {
        KV_LOG(error, "Flow rule do not exist on forward to RQ flow table");
        return KVX_ERR_PARAM_1;
    }
    if (const kvx_status_t status = remove_flow_rule_helper(flow.forward_rule))
        return status;
    flow.tir.reset();
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::remove_flow_rule_root_flow_table(RTPDHDSFlowEntry& flow)
{
    if (!flow.root_rule.exists()) {
        KV_LOG(error, "Flow rule do not exist on root flow table");
        return KVX_ERR_PARAM_1;
    }
    const kvx_status_t status = remove_flow_rule_helper(flow.root_rule);
    if (status != KVX_OK)
        KV_LOG(error, "Failed to remove rule from root flow table");
    return status;
}

// Queries

bool RTPDHDSSteeringLayout::flow_exists(uint32_t flow_id) const
{
    const std::lock_guard guard{mutex_};
    return flows_.contains(flow_id);
}

bool RTPDHDSSteeringLayout::rule_exists(const kvx_in_flow_attr_ex& flow) const
{
    const std::lock_guard guard{mutex_};
    return is_attached(extended_match_value(flow));
}

bool RTPDHDSSteeringLayout::rule_exists(const kvx_in_flow_attr& flow) const
{
    const std::lock_guard guard{mutex_};
    return is_attached(match_value(flow));
}

bool RTPDHDSSteeringLayout::is_attached(const qlam::match_params& match) const
{
    const FlowRuleKey key = FlowRuleKey::from(match);
    if (std::none_of(flows_.begin(), flows_.end(), [&](const auto& flow) { return flow.second.key == key; }))
        return false;
    log_flow_rule(match, "The following rule already exist", 0);
    return true;
}

bool RTPDHDSSteeringLayout::is_empty() const
{
    const std::lock_guard guard{mutex_};
    return flows_.empty();
}

} // namespace kestrova::steering
