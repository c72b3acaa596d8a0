// The flows of a receive ring.
#include "core/format_text.h"
#include "rx/ring_rx_qlam.h"

#include "core/log.h"
#include "core/socket_address.h"

namespace kestrova {
namespace {

std::string describe(const kvx_in_flow_attr& flow)
{
    return format_text("local address {} local port {} remote address {} remote port {} flow tag {}",
                       ip_to_string(flow.local_addr.sin_addr), ntohs(flow.local_addr.sin_port),
                       ip_to_string(flow.remote_addr.sin_addr), ntohs(flow.remote_addr.sin_port),
                       flow.flow_id);
}

} // namespace

// The attribute flags choose the path for the ring as a whole, and detach_flow chooses by the same
// flags, so a flow is looked up where it was stored.
kvx_status_t RingRXQLAM::attach_flow(const kvx_in_flow_attr& flow)
{
    const std::lock_guard lock{mutex_};
    return note_attach(has_dynamic_hds(attr_flags_) ? attach_flow_rtp_dynamic_hds(flow)
                                                    : attach_regular_flow(flow));
}

kvx_status_t RingRXQLAM::detach_flow(const kvx_in_flow_attr& flow)
{
    const std::lock_guard lock{mutex_};
    return has_dynamic_hds(attr_flags_) ? detach_flow_rtp_dynamic_hds(flow) : detach_regular_flow(flow);
}

// Only a success sets the mark, so a placement ring whose first attach failed may try again.
// Detaching does not clear it.
kvx_status_t RingRXQLAM::note_attach(kvx_status_t status)
{
    if (status == KVX_OK)
        has_taken_a_flow_ = true;
    return status;
}

// The flow stays in the local `attached` until every step has succeeded, so an early return drops
// its socket and leaves regular_flows_ unchanged. Queues made on the way remain for the next
// attach.
kvx_status_t RingRXQLAM::attach_regular_flow(const kvx_in_flow_attr& flow)
{
    // Tested before the queues, so a repeated flow gets KVX_ERR_PARAM_1 even on a placement ring
    // that would refuse a second flow anyway.
    if (regular_flows_.contains(flow)) {
        KV_LOG(error, "Found existing flow with {} ", describe(flow));
        return KVX_ERR_PARAM_1;
    }
    // The queues must exist before the rule is made, because the rule steers packets to a receive
    // queue by its number.
    if (const auto status = attach_flow_create_rq()) {
        KV_LOG(error, "Failed to create RQ, status {}", status);
        return status;
    }

    RegularFlow attached{
        std::make_unique<FlowSocket>(flow.local_addr, nic_address_, flow.remote_addr.sin_addr)};
    if (const auto status = attached.socket->connect()) {
        KV_LOG(error, "socket connect failed = {}", status);
        return status;
    }
    if (const auto status = attached.socket->join_mc()) {
        KV_LOG(error, "Join to multicast group failed = {}", status);
        return status;
    }
    const FlowRuleAttributes rule{.local_address = flow.local_addr.sin_addr,
                                  .remote_address = flow.remote_addr.sin_addr,
                                  .local_port = flow.local_addr.sin_port,
                                  .flow_id = flow.flow_id,
                                  .rqn = queues_->rq->rqn};
    if (const auto status = device_->attach_flow_rule(rule, attached.rule)) {
        KV_LOG(error, "attach flow failed = {}", status);
        return status;
    }
    regular_flows_.emplace(flow, std::move(attached));
    KV_LOG(debug, "attached flow");
    return KVX_OK;
}

kvx_status_t RingRXQLAM::detach_regular_flow(const kvx_in_flow_attr& flow)
{
    const auto found = regular_flows_.find(flow);
    if (found == regular_flows_.end()) {
        KV_LOG(error, "Failed finding flow with {} ", describe(flow));
        return KVX_ERR_PARAM_1;
    }
    // The rule goes first. If the device refuses, the entry and its socket are kept and the detach
    // can be tried again.
    if (const auto status = found->second.rule.release())
        return status;
    regular_flows_.erase(found);
    return KVX_OK;
}

} // namespace kestrova
