// The flows that a receive ring attaches through a steering layout of its device: eCPRI, and RTP with dynamic
// header/data split.
#include "rx/ring_rx_qlam.h"

#include "core/log.h"
#include "steering/device_resource_collection.h"
#include "steering/flow_match.h"

namespace kestrova {
namespace {

constexpr const char* split_detach_failure =
    "Device failed to detach RTP dynamic header data split flow, status";

/// Null, with an error line, when the device does not have that configuration.
std::shared_ptr<steering::SteeringLayout> find_layout(const Device& device, ConcreteType type)
{
    return device_resources()->get_steering_layout(device.ip(), type);
}

// Mask and value are decoded by the same functions, so each line shows a mask beside the value it
// applies to. `name` makes the lines appear under the calling method.
void log_ecpri_flow(const kvx_in_flow_attr_ex& flow, const char* name)
{
    const auto log_field = [name](const char* field, uint64_t mask, uint64_t value) {
        KV_LOG_AS(name, debug, "{}: mask {:#x}, value {:#x}", field, mask, value);
    };
    const auto mask = steering::EcpriIds::from(flow.ecpri_mask);
    const auto value = steering::EcpriIds::from(flow.ecpri_value);
    KV_LOG_AS(name, debug, "Attach eCPRI flow:");
    log_field("Destination mac", flow.l2_mask.dst_mac, flow.l2_value.dst_mac);
    log_field("Source mac", flow.l2_mask.src_mac, flow.l2_value.src_mac);
    log_field("Vlan id", steering::vlan_id_of(flow.l2_mask), steering::vlan_id_of(flow.l2_value));
    log_field("Pc id", mask.pc_id, value.pc_id);
    log_field("slot id", mask.slot_id, value.slot_id);
    log_field("Subframe id", mask.subframe_id, value.subframe_id);
    log_field("Section id", mask.section_id, value.section_id);
}

// Logs the refusal but leaves the status to the callers, which both answer KVX_ERR_PARAM_1.
bool is_ecpri(const kvx_in_flow_attr_ex& flow, const char* name)
{
    if (flow.app_layer_type != KVX_APP_LAYER_ECPRI)
        KV_LOG_AS(name, error, "App layer type {} is not supported", flow.app_layer_type);
    return flow.app_layer_type == KVX_APP_LAYER_ECPRI;
}

} // namespace

// eCPRI

kvx_status_t RingRXQLAM::attach_flow_ex(const kvx_in_flow_attr_ex& flow)
{
    const std::lock_guard lock{mutex_};
    // This comes before the type check, so a placement ring that has taken its flow answers that
    // only one is allowed, whatever the type of the new one.
    if (const auto status = attach_flow_create_rq()) {
        KV_LOG(error, "Failed to create receive queue");
        return status;
    }
    return note_attach(is_ecpri(flow, __func__) ? attach_flow_ecpri(flow) : KVX_ERR_PARAM_1);
}

// Only the type of `flow` is looked at. The ring keeps a single eCPRI flow, in ecpri_flow_, so
// there is nothing to search for.
kvx_status_t RingRXQLAM::detach_flow_ex(const kvx_in_flow_attr_ex& flow)
{
    const std::lock_guard lock{mutex_};
    return is_ecpri(flow, __func__) ? detach_flow_ecpri() : KVX_ERR_PARAM_1;
}

// Expects the lock to be held and the queues to exist, both of which attach_flow_ex sees to.
kvx_status_t RingRXQLAM::attach_flow_ecpri(const kvx_in_flow_attr_ex& flow)
{
    if (!layout_.is_dpp()) {
        KV_LOG(error, "Supported only with dpp enabled");
        return KVX_ERR_PARAM_1;
    }
    if (layout_.placement.protocol != DppProtocol::ecpri) {
        KV_LOG(error, "Wire protocol is not supported");
        return KVX_ERR_PARAM_2;
    }
    log_ecpri_flow(flow, __func__);

    const auto layout = find_layout(*device_, ConcreteType::ECPRI);
    const auto status =
        layout ? layout->attach_flow(ecpri_flow_.id, flow, queues_->rq->rqn) : KVX_ERR_STEERING;
    if (status != KVX_OK) {
        KV_LOG(error, "Device failed to attach eCPRI flow, status {}", status);
        return status;
    }
    // Set only after a success, so a non-null layout means that a flow is attached.
    // detach_flow_ecpri and detach_layout_flows rely on that.
    ecpri_flow_.layout = layout;
    return KVX_OK;
}

kvx_status_t RingRXQLAM::detach_flow_ecpri()
{
    // Once its flow is gone the ring holds no layout, and the device's refuses the id of no flow.
    const auto layout = ecpri_flow_.layout ? ecpri_flow_.layout : find_layout(*device_, ConcreteType::ECPRI);
    // A failure returns before the reset below, so the ring still knows its flow and the detach
    // can be repeated.
    if (const auto status = layout ? layout->detach_flow(ecpri_flow_.id) : KVX_ERR_STEERING) {
        KV_LOG(error, "Device failed to detach eCPRI flow, status {}", status);
        return status;
    }
    ecpri_flow_ = {};
    return KVX_OK;
}

// Dynamic header/data split

kvx_status_t RingRXQLAM::attach_flow_rtp_dynamic_hds(const kvx_in_flow_attr& flow)
{
    // The layout is found and the duplicate check made before the queues, so a flow refused by
    // either creates none.
    const auto layout = find_layout(*device_, ConcreteType::RTP_DYNAMIC_HDS);
    if (!layout)
        return KVX_ERR_STEERING;
    // Asks the layout itself and not dynamic_hds_flows_, so the answer rests on the rules that the
    // layout holds.
    if (layout->rule_exists(flow))
        return KVX_ERR_PARAM_1;
    if (const auto status = attach_flow_create_rq()) {
        KV_LOG(error, "Failed to create RQ, status {}", status);
        return status;
    }

    uint32_t flow_id = 0;
    if (const auto status = layout->attach_flow(flow_id, flow, queues_->rq->rqn)) {
        KV_LOG(error, "Device failed to attach RTP dynamic header data split flow, status {}", status);
        return status;
    }
    try {
        // The insertion may allocate, hence the try. The entry shares ownership of the layout,
        // which therefore lives at least as long as the flow is recorded.
        dynamic_hds_flows_[flow] = {layout, flow_id};
    } catch (const std::bad_alloc&) {
        // Nothing would know of the flow, which holds on to the queue.
        layout->detach_flow(flow_id);
        throw;
    }
    return KVX_OK;
}

kvx_status_t RingRXQLAM::detach_flow_rtp_dynamic_hds(const kvx_in_flow_attr& flow)
{
    const auto found = dynamic_hds_flows_.find(flow);
    if (found == dynamic_hds_flows_.end())
        return KVX_ERR_PARAM_1;
    const LayoutFlow& attached = found->second;
    // `attached` refers into the map, so the entry may be erased only after its last use. After a
    // refusal it stays, and the flow can be detached later.
    if (const auto status = attached.layout->detach_flow(attached.id)) {
        KV_LOG(error, "{} {}", split_detach_failure, status);
        return status;
    }
    dynamic_hds_flows_.erase(found);
    return KVX_OK;
}

// Run by the destructor, without the lock. A detach that fails does not stop the others, since the
// ring is going away in any case.
void RingRXQLAM::detach_layout_flows()
{
    if (ecpri_flow_.layout)
        ecpri_flow_.layout->detach_flow(ecpri_flow_.id);
    // Entries are not erased inside the loop, which would invalidate its iterator; the map is
    // cleared as a whole afterwards.
    for (const auto& [flow, attached] : dynamic_hds_flows_) {
        if (const auto status = attached.layout->detach_flow(attached.id))
            KV_LOG_AS("~RingRXQLAM", error, "{} {}", split_detach_failure, status);
    }
    // A layout that the ring was the last to hold takes its tables down here, before the queues go.
    ecpri_flow_ = {};
    dynamic_hds_flows_.clear();
}

} // namespace kestrova
