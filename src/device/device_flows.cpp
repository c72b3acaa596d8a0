// The flow rules and parse-graph nodes of a Device.
#include "device/device.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/flow_rule.h"
#include "control_plane/parser_graph_node.h"
#include "core/log.h"
#include "device/qlam_status.h"
#include "device/tir.h"
#include "util/udp_headers.h"

namespace kestrova {

// Members are destroyed in reverse order, so an entry that is simply dropped loses its rule before
// the TIR that the rule forwards to. The early returns in attach_flow_rule() depend on this order
// of declaration.
struct Device::FlowEntry {
    std::unique_ptr<qlam::tir> tir;
    std::unique_ptr<qlam::flow_rule> rule;
};

namespace {

// Addresses and port arrive in network byte order and are matched in host order. Port 5004 is
// 0x138C: a little-endian host reads the incoming field as 0x8C13, and ntohs() turns it back into
// 0x138C.
qlam::flow_rule_match match_value(const FlowRuleAttributes& flow, uint16_t vlan_id)
{
    return {.ethertype = ethertype_ipv4,
            .vlan_id = to_big_endian(vlan_id),
            .dst_ip = ntohl(flow.local_address.s_addr),
            .src_ip = ntohl(flow.remote_address.s_addr),
            .dst_port = ntohs(flow.local_port),
            .protocol = IPPROTO_UDP,
            .ip_version = 4};
}

/// The VLAN id is left out: a flow is received whatever tag it comes with.
qlam::flow_rule_match match_mask(const FlowRuleAttributes& flow)
{
    return {.ethertype = UINT16_MAX,
            .dst_ip = UINT32_MAX,
            .src_ip = flow.remote_address.s_addr == INADDR_ANY ? 0 : UINT32_MAX,
            .dst_port = UINT16_MAX,
            .protocol = UINT8_MAX,
            .ip_version = 0xF};
}

} // namespace

// Builds the rule completely before it takes effect: the TIR for the receive queue, the rule's
// destination and the flow id all come before apply(). Until the entry is in the map, the local
// pointer owns everything, so each early return drops whatever has been made so far.
kvx_status_t Device::attach_flow_rule(const FlowRuleAttributes& attributes, FlowRule& flow)
{
    const qlam::flow_rule_match value = match_value(attributes, vlan_id());
    KV_LOG(debug,
           "mac {} ethertype {:#x}, vlan {:#x} dst ip {:#x} src ip {:#x} dst port {:#x} protocol {:#x}",
           mac_to_string(value.dst_mac), value.ethertype, value.vlan_id, value.dst_ip, value.src_ip,
           value.dst_port, value.protocol);

    const auto entry = qlam::try_make_shared<FlowEntry>();
    if (entry)
        entry->rule = qlam::try_make_unique<qlam::flow_rule>(adapter_->get_ctx(), root_rule_priority,
                                                             match_mask(attributes), value);
    // One test covers both allocations, since the rule is tried only when the entry exists.
    if (!entry || !entry->rule) {
        KV_LOG(error, "failed attaching flow {}", qlam::status::no_memory);
        return KVX_ERR_INTERNAL;
    }
    qlam::flow_rule& rule = *entry->rule;

    qlam::status status = create_tir(*adapter_, attributes.rqn, entry->tir);
    if (status == qlam::status::ok)
        status = rule.add_dest_tir(*entry->tir);
    if (status != qlam::status::ok) {
        KV_LOG(error, "failed creating tir {}", status);
        return qlam_status_to_kvx_status(status);
    }
    KV_LOG(debug, "attached flow {} to rq_num {} and tir {}", status, attributes.rqn, entry->tir->get_tirn());

    if (status = rule.set_flow_id(attributes.flow_id); status != qlam::status::ok) {
        KV_LOG(error, "failed set flow id {}", status);
        return qlam_status_to_kvx_status(status);
    }
    if (status = rule.apply(); status != qlam::status::ok) {
        KV_LOG(error, "failed applying settings {}", status);
        return qlam_status_to_kvx_status(status);
    }

    // Handles are not used twice, so this one can only fail for want of memory.
    const uint64_t handle = next_flow_handle_++;
    // The rule is already applied here. If the map can't take the entry, it ends with this
    // function, and the rule and the TIR go with it.
    if (flows_.insert(handle, entry) != Insertion::done) {
        KV_LOG(error, "failed adding flow {} to map", handle);
        return KVX_ERR_OUT_OF_MEMORY;
    }
    KV_LOG(debug, "created flow {}", handle);
    // The record carries just the handle, so release goes through detach_flow() and its look-up in
    // the map. shared_from_this() needs the device to be held by a shared pointer already.
    flow = {shared_from_this(), {handle}, [](Device& device, const FlowRecord& kept) {
                return device.detach_flow(kept.handle);
            }};
    return KVX_OK;
}

kvx_status_t Device::detach_flow(uint64_t handle)
{
    // Taking the entry out makes this call its owner. A second detach of the same handle finds
    // nothing and gets KVX_ERR_PARAM_1.
    const auto entry = flows_.take(handle);
    if (!entry) {
        KV_LOG(error, "failed finding flow handle {} resource leak can occurred", handle);
        return KVX_ERR_PARAM_1;
    }
    // The adapter keeps a TIR for as long as a rule forwards to it.
    entry->rule.reset();
    KV_LOG(debug, "deleting tir[{}]", entry->tir->get_tirn());
    entry->tir.reset();
    KV_LOG(debug, "flow {} was erased", handle);
    return KVX_OK;
}

// Creates the node, queries it, and then reads its sample ids and its own id from the object.
// `sample_ids` is filled before the last steps, so it may hold values even when the call fails;
// `node` is set only on success.
kvx_status_t Device::create_flex_parser_node(const qlam::parser_graph_node_attr& attributes,
                                             std::vector<uint32_t>& sample_ids, ParserNode& node)
{
    std::unique_ptr<qlam::parser_graph_node> object;
    if (const auto status = adapter_->create_parser_graph_node(attributes, object);
        status != qlam::status::ok) {
        KV_LOG(error, "QLAM adapter failed to create parser graph node {}", status);
        return qlam_status_to_kvx_status(status);
    }
    if (const auto status = object->query(); status != qlam::status::ok) {
        KV_LOG(error, "QLAM adapter failed to query parser graph node {}", status);
        return qlam_status_to_kvx_status(status);
    }
    // Filling the caller's vector may need memory, and a failed allocation is turned into a status
    // here.
    if (!qlam::try_allocating([&] { object->get_sample_ids(sample_ids); }))
        return KVX_ERR_OUT_OF_MEMORY;

    uint32_t node_id = 0;
    if (const auto status = object->get_id(node_id); status != qlam::status::ok) {
        KV_LOG(error, "QLAM adapter failed to get node ID");
        return qlam_status_to_kvx_status(status);
    }
    std::shared_ptr<qlam::parser_graph_node> held;
    // Sharing ownership allocates a control block, which can fail. In that case `object` still
    // owns the node and releases it on return, and the null `held` leads to the error below.
    qlam::try_allocating([&] { held = std::move(object); });
    // An id that the map already holds is refused as well, and reported with the same status.
    if (!held || parser_nodes_.insert(node_id, held) != Insertion::done) {
        KV_LOG(error, "Failed to insert node to nodes map");
        return KVX_ERR_OUT_OF_MEMORY;
    }
    KV_LOG(debug, "map size = {} node_id = {:#x}", parser_nodes_.size(), node_id);
    node = {shared_from_this(), {node_id}, [](Device& device, const ParserNodeRecord& kept) {
                return device.destroy_flex_parser_node(kept.node_id);
            }};
    return KVX_OK;
}

kvx_status_t Device::destroy_flex_parser_node(uint32_t node_id)
{
    // Out of the map first: the adapter may give the id to another thread's node the moment it is free.
    const auto node = parser_nodes_.take(node_id);
    if (!node) {
        KV_LOG(error, "Failed to find Flex parser node with ID {}", node_id);
        return KVX_ERR_PARAM_1;
    }
    // Destroyed by an explicit call, since a destructor couldn't report a failure to the caller.
    if (const auto status = node->destroy(); status != qlam::status::ok) {
        KV_LOG(error, "Failed to destroy Flex parser node with status {}", status);
        // The node wasn't destroyed, so it goes back under its id, where a later call can find it
        // and try again.
        parser_nodes_.insert(node_id, node);
        return qlam_status_to_kvx_status(status);
    }
    return KVX_OK;
}

} // namespace kestrova
