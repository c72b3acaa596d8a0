#include "steering/ecpri_steering_layout.h"

#include "control_plane/adapter.h"
#include "core/log.h"
#include "device/qlam_status.h"
#include "device/tir.h"
#include "steering/device_resource_collection.h"
#include "steering/ecpri_flex_parser_layout.h"
#include "util/udp_headers.h"

#include <array>
#include <bit>

namespace kestrova::steering {
namespace {

constexpr qlam::mac_address whole_mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

/// Flows are told apart by no more than the parity of their subframe and slot.
constexpr EcpriIds compared_bits{.pc_id = 0xFFFF, .subframe_id = 1, .slot_id = 1, .section_id = 0xFFF};

/// Two MAC addresses, one VLAN tag and the EtherType.
constexpr uint8_t link_header_size = tagged_header_size - ip_udp_header_size;

/// Only the adapter's parser reads it, so the lengths and checksums stay 0.
constexpr std::array<uint8_t, ip_udp_header_size> inserted_header{
    0x45, 0x00, 0x00, 0x00, // IPv4 with a header of five words
    0x00, 0x03, 0x00, 0x00, // identification 3, not a fragment
    0xFA, 0x11, 0x00, 0x00, // time to live 250, UDP
    192,  0,    2,    1,    // two addresses that RFC 5737 keeps off every network
    192,  0,    2,    2,    //
    0xB7, 0xC3, 0x27, 0x0B, // from port 47043 to port 9995
    0x00, 0x00, 0x00, 0x00,
};

/// In the order of the sample ids, which gives a group's criteria and its rules' values the same slots.
std::vector<qlam::programmable_field> sampled_words(const FlexParserLayout& parser, const EcpriIds& ids)
{
    SampleValues values;
    set_flex_parser_field(parser, values, ECPRIFlexParserLayout::pc_id, ids.pc_id);
    set_flex_parser_field(parser, values, ECPRIFlexParserLayout::slot_id, ids.slot_id);
    set_flex_parser_field(parser, values, ECPRIFlexParserLayout::subframe_id, ids.subframe_id);
    set_flex_parser_field(parser, values, ECPRIFlexParserLayout::section_id, ids.section_id);

    std::vector<qlam::programmable_field> words;
    for (const auto& [sample_id, word] : values)
        words.push_back({.value = word, .id = sample_id});
    return words;
}

/// It serves both rules of the flow: a group takes from it only the fields that it compares.
qlam::match_params match_value(const FlexParserLayout& parser, const kvx_in_flow_attr_ex& flow)
{
    return {.src_mac = mac_from_number(flow.l2_value.src_mac),
            .dst_mac = mac_from_number(flow.l2_value.dst_mac),
            .ethertype = ethertype_ecpri,
            .vlan_id = vlan_id_of(flow.l2_value),
            .programmable_fields = sampled_words(parser, EcpriIds::from(flow.ecpri_value))};
}

} // namespace

ECPRISteeringLayout::~ECPRISteeringLayout()
{
    for (auto flow = flows_.begin(); flow != flows_.end();)
        detach_flow(flow++->first);
}

kvx_status_t ECPRISteeringLayout::create()
{
    using Layout = ECPRISteeringLayout;
    for (const auto step : {
             &Layout::create_ecpri_flow_table,
             &Layout::create_ecpri_flow_group,
             &Layout::create_root_flow_group,
             &Layout::create_flow_action_insert_ip_udp_hdr,
             &Layout::create_flow_action_modify_ethertype,
             &Layout::create_flow_action_forward_to_table,
         }) {
        if (const kvx_status_t status = (this->*step)())
            return status;
    }
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::create_ecpri_flow_table()
{
    qlam::flow_table_attr attributes{.flags = qlam::FLOW_TABLE_REFORMAT,
                                     .log_size = static_cast<uint8_t>(std::bit_width(max_flows))};
    const auto root = adapter().get_root_flow_table();
    if (const auto status = root ? root->get_level(attributes.level) : qlam::status::no_memory;
        status != qlam::status::ok) {
        KV_LOG(error, "Failed to get root level, qlam ret {}.", status);
        return qlam_status_to_kvx_status(status);
    }
    if (const auto status = adapter().create_flow_table(attributes, ecpri_table_);
        status != qlam::status::ok) {
        KV_LOG(error, "Flow table allocation failed, qlam ret {}.", status);
        return qlam_status_to_kvx_status(status);
    }
    if (const auto status = ecpri_table_->create(); status != qlam::status::ok) {
        KV_LOG(error, "Failed to create flow table, qlam ret {}.", status);
        return qlam_status_to_kvx_status(status);
    }
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::create_ecpri_flow_group()
{
    parser_ = device_resources()->get_flex_parser_layout(device().ip(), ConcreteType::ECPRI);
    if (!parser_)
        return KVX_ERR_STEERING;

    const qlam::flow_group_attr attributes{
        .end_flow_index = max_flows,
        .match_criteria_enable = qlam::MATCH_OUTER_HEADERS | qlam::MATCH_PROGRAMMABLE_FIELDS,
        .match_criteria = {.src_mac = whole_mac,
                           .dst_mac = whole_mac,
                           .vlan_id = UINT16_MAX,
                           .programmable_fields = sampled_words(*parser_, compared_bits)}};
    if (const auto status = ecpri_table_->add_flow_group(attributes, ecpri_group_);
        status != qlam::status::ok) {
        KV_LOG(error, "Failed to add flow group to eCPRI flow table, qlam ret {}", status);
        return qlam_status_to_kvx_status(status);
    }
    if (const auto status = ecpri_group_.lock()->create(); status != qlam::status::ok) {
        KV_LOG(error, "Failed to create flow group HW object, qlam ret {}", status);
        return qlam_status_to_kvx_status(status);
    }
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::create_root_flow_group()
{
    const auto root = adapter().get_root_flow_table();
    if (!root) {
        KV_LOG(error, "Failed get receive root table");
        return KVX_ERR_OUT_OF_MEMORY;
    }
    const qlam::flow_group_attr attributes{
        .match_criteria_enable = qlam::MATCH_OUTER_HEADERS,
        .match_criteria = {
            .src_mac = whole_mac, .dst_mac = whole_mac, .ethertype = UINT16_MAX, .vlan_id = UINT16_MAX}};
    if (const auto status = root->add_flow_group(attributes, root_group_); status != qlam::status::ok) {
        KV_LOG(error, "Failed to add flow group to receive root table, qlam status {}", status);
        return qlam_status_to_kvx_status(status);
    }
    if (const auto status = root_group_.lock()->create(); status != qlam::status::ok) {
        KV_LOG(error, "Failed to create flow group HW object, qlam status {}", status);
        return qlam_status_to_kvx_status(status);
    }
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::create_flow_action_insert_ip_udp_hdr()
{
    insert_header_ = adapter().get_flow_action_factory().create_flow_action_reformat(
        {.start_header = qlam::reformat_anchor::mac_start,
         .offset = link_header_size,
         .data_size = inserted_header.size(),
         .data = inserted_header.data()});
    // An action that the adapter refused would leave a layout in place to which no flow can be attached.
    if (uint32_t id = 0; !insert_header_ || insert_header_->get_id(id) != qlam::status::ok) {
        KV_LOG(error, "Failed to create flow action insert ip|udp header");
        return KVX_ERR_STEERING;
    }
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::create_flow_action_modify_ethertype()
{
    set_ethertype_ = adapter().get_flow_action_factory().create_flow_action_modify(
        {.actions = {{.field = qlam::MODIFY_OUTER_ETHERTYPE, .length = 16, .data = ethertype_ipv4}}});
    if (!set_ethertype_) {
        KV_LOG(error, "Failed to create flow action modify ethertype");
        return KVX_ERR_STEERING;
    }
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::create_flow_action_forward_to_table()
{
    forward_to_table_ = adapter().get_flow_action_factory().create_flow_action_fwd({ecpri_table_.get()});
    return forward_to_table_ ? KVX_OK : KVX_ERR_OUT_OF_MEMORY;
}

kvx_status_t ECPRISteeringLayout::attach_flow(uint32_t& flow_id, const kvx_in_flow_attr_ex& flow,
                                              uint32_t rqn)
{
    const std::lock_guard guard{mutex_};
    if (free_ids_.is_exhausted()) {
        KV_LOG(error, "All {} eCPRI flow IDs are in use", max_flows);
        return KVX_ERR_NO_RESOURCE;
    }
    const qlam::match_params match = match_value(*parser_, flow);
    Flow attached{.root_key = FlowRuleKey::from(match)};
    if (const kvx_status_t status = add_flow_root_table(attached, match)) {
        KV_LOG(error, "Failed to attach flow on root table, status {}", status);
        return status;
    }
    if (const kvx_status_t status = add_flow_ecpri_table(attached, match, rqn)) {
        KV_LOG(error, "Failed to attach flow on ecpri table, status {}", status);
        return status;
    }
    flows_.emplace(free_ids_.next(), std::move(attached));
    flow_id = free_ids_.take();
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::add_flow_root_table(Flow& flow, const qlam::match_params& match)
{
    for (const auto& [id, other] : flows_) {
        if (other.root_rule && other.root_key == flow.root_key) {
            flow.root_rule = other.root_rule;
            return KVX_OK;
        }
    }

    flow.root_rule = std::make_shared<OwnedRule>();
    const qlam::flow_rule_attr attributes{
        .priority = root_rule_priority, .match_value = match, .actions = {forward_to_table_, set_ethertype_}};
    if (const auto status = flow.root_rule->add(root_group_, attributes); status != qlam::status::ok) {
        KV_LOG(error, "Failed to add flow rule, qlam ret {}", status);
        return qlam_status_to_kvx_status(status);
    }
    if (const auto status = flow.root_rule->create(); status != qlam::status::ok) {
        KV_LOG(error, "Failed to create flow rule HW object, qlam ret {}", status);
        return qlam_status_to_kvx_status(status);
    }
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::add_flow_ecpri_table(Flow& flow, const qlam::match_params& match,
                                                       uint32_t rqn)
{
    if (const auto status = create_tir(adapter(), rqn, flow.tir); status != qlam::status::ok) {
        KV_LOG(error, "Failed to create tir object, qlam ret {}", status);
        return qlam_status_to_kvx_status(status);
    }
    const auto forward = adapter().get_flow_action_factory().create_flow_action_fwd({flow.tir.get()});
    if (!forward) {
        KV_LOG(error, "Failed to create flow action forward");
        return KVX_ERR_OUT_OF_MEMORY;
    }

    const qlam::flow_rule_attr attributes{
        .match_value = match, .flow_index = free_ids_.next(), .actions = {forward, insert_header_}};
    if (const auto status = flow.ecpri_rule.add(ecpri_group_, attributes); status != qlam::status::ok) {
        KV_LOG(error, "Failed to add flow rule to eCPRI flow table");
        return qlam_status_to_kvx_status(status);
    }
    if (const auto status = flow.ecpri_rule.create(); status != qlam::status::ok) {
        KV_LOG(error, "Failed to create HW object to eCPRI flow table rule");
        return qlam_status_to_kvx_status(status);
    }
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::detach_flow(uint32_t flow_id)
{
    const std::lock_guard guard{mutex_};
    if (const kvx_status_t status = remove_flow_root_table(flow_id)) {
        KV_LOG(error, "Failed to remove flow rule from root flow table, status {}", status);
        return status;
    }
    if (const kvx_status_t status = remove_flow_ecpri_table(flow_id)) {
        KV_LOG(error, "Failed to remove flow rule from eCPRI flow table, status {}", status);
        return status;
    }
    flows_.erase(flow_id);
    free_ids_.give_back(flow_id);
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::remove_flow_root_table(uint32_t flow_id)
{
    const auto found = flows_.find(flow_id);
    if (found == flows_.end() || !found->second.root_rule) {
        KV_LOG(error, "Flow rule do not exist on root flow table");
        return KVX_ERR_PARAM_1;
    }

    std::shared_ptr<OwnedRule>& rule = found->second.root_rule;
    if (const auto other_flows = rule.use_count() - 1; other_flows > 0) {
        KV_LOG(info, "Decrese flow rule reference counter,  {}", other_flows);
    } else if (const auto status = rule->remove(); status == qlam::status::ok) {
        KV_LOG(info, "Flow rule was removed successfully from root flow table");
    } else {
        KV_LOG(error, "Failed to remove flow rule from root flow table");
        return qlam_status_to_kvx_status(status);
    }
    rule.reset();
    return KVX_OK;
}

kvx_status_t ECPRISteeringLayout::remove_flow_ecpri_table(uint32_t flow_id)
{
    Flow& flow = flows_.at(flow_id);
    if (!flow.ecpri_rule.exists()) {
        KV_LOG(error, "Flow rule do not exist on eCPRI flow table");
        return KVX_ERR_PARAM_1;
    }
    flow.ecpri_rule.remove();
    flow.tir.reset();
    return KVX_OK;
}

bool ECPRISteeringLayout::is_empty() const
{
    const std::lock_guard guard{mutex_};
    return flows_.empty();
}

} // namespace kestrova::steering
