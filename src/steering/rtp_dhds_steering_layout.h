// The pipeline of rtp_dhds_pipeline.h on one device, and the flows that go through it. Building it and taking
// it down are in rtp_dhds_steering_layout.cpp, the flows in rtp_dhds_flows.cpp.
#pragma once

#include "control_plane/tir.h"
#include "device/flow_socket.h"
#include "steering/flex_parser_layout.h"
#include "steering/flow_id_pool.h"
#include "steering/flow_match.h"
#include "steering/owned_rule.h"
#include "steering/rtp_dhds_pipeline.h"
#include "steering/steering_layout.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrova::steering {

class RTPDHDSSteeringLayout final : public SteeringLayout {
public:
    /// `support_flags` are RTPDHDSSupportFlags.
    RTPDHDSSteeringLayout(std::shared_ptr<Device> device, uint64_t support_flags);
    ~RTPDHDSSteeringLayout() override;

    kvx_status_t create() override;

    kvx_status_t attach_flow(uint32_t& flow_id, const kvx_in_flow_attr& flow, uint32_t rqn) override;
    kvx_status_t attach_flow(uint32_t& flow_id, const kvx_in_flow_attr_ex& flow, uint32_t rqn) override;
    kvx_status_t detach_flow(uint32_t flow_id) override;
    bool flow_exists(uint32_t flow_id) const override;
    bool rule_exists(const kvx_in_flow_attr_ex& flow) const override;
    bool rule_exists(const kvx_in_flow_attr& flow) const override;
    bool is_empty() const override;

private:
    using SharedAction = std::shared_ptr<qlam::flow_action>;

    /// All that a flow has made. The members go in reverse, as the adapter requires.
    struct RTPDHDSFlowEntry {
        FlowRuleKey key;
        std::unique_ptr<FlowSocket> socket;
        std::unique_ptr<qlam::tir> tir;
        OwnedRule root_rule;
        OwnedRule forward_rule;
    };

    // Building

    bool is_valid_support_flags() const;
    kvx_status_t create_tables();
    kvx_status_t create_groups();
    kvx_status_t create_actions();
    kvx_status_t create_rules();

    kvx_status_t initialize_root_flow_table();
    kvx_status_t create_flow_table_helper(const rtpdhds::TableStep& step);
    kvx_status_t create_flow_group_helper(const rtpdhds::GroupStep& step);
    kvx_status_t create_flow_action_forward_to_table_helper(rtpdhds::Table destination, rtpdhds::Action id);
    kvx_status_t create_flow_action_modify_copy_udp_dst_port_to_meta_reg_c1_and_set_udp_dst_port();
    kvx_status_t create_flow_action_modify_copy_meta_reg_c1_to_udp_dst_port();
    kvx_status_t create_flow_actions_reformat_insert_padding_smtpe_2110_20_case_hdr();
    kvx_status_t create_flow_action_reparse();
    kvx_status_t add_smpte_case_rules();
    kvx_status_t add_static_rule(const rtpdhds::RuleStep& step, OwnedRule& rule);

    /// Adds the rule and creates it. A failure leaves `rule` as it was, and nothing in the group.
    kvx_status_t add_flow_rule_helper(rtpdhds::Group group, OwnedRule& rule,
                                      const qlam::flow_rule_attr& attributes);
    static kvx_status_t remove_flow_rule_helper(OwnedRule& rule);

    // Taking down

    kvx_status_t remove_all_network_flow_rules();
    kvx_status_t remove_flow_rules_smpte_2110_20_case_flow_table();

    // Flows. All but the first two run under the mutex.

    qlam::match_params match_value(const kvx_in_flow_attr& flow) const;
    kvx_status_t attach_flow_helper(uint32_t& flow_id, const qlam::match_params& match, uint32_t flow_tag,
                                    uint32_t rqn);
    bool is_attached(const qlam::match_params& match) const;
    kvx_status_t join(RTPDHDSFlowEntry& flow) const;
    kvx_status_t add_flow_rule_root_flow_table(RTPDHDSFlowEntry& flow, const qlam::match_params& match);
    kvx_status_t add_flow_rule_forward_to_rq_flow_table(RTPDHDSFlowEntry& flow, uint32_t flow_tag);
    static kvx_status_t remove_flow_rule_forward_to_rq_flow_table(RTPDHDSFlowEntry& flow);
    static kvx_status_t remove_flow_rule_root_flow_table(RTPDHDSFlowEntry& flow);

    const uint64_t support_flags_;
    const rtpdhds::Shape shape_;
    const qlam::flow_action_factory& action_factory_;
    const std::shared_ptr<FlexParserLayout> parser_;

    // Only read once the layout is built. Each refers to those above it, and so is released before them.
    uint8_t root_level_ = 0;
    std::map<rtpdhds::Table, std::shared_ptr<qlam::flow_table>> tables_;
    std::map<rtpdhds::Group, std::weak_ptr<qlam::flow_group>> groups_;
    std::map<rtpdhds::Action, SharedAction> actions_;
    std::map<uint16_t, SharedAction> paddings_by_size_;
    std::vector<OwnedRule> smpte_case_rules_;
    OwnedRule rtp_extension_rule_;
    OwnedRule port_rewrite_rule_;

    mutable std::mutex mutex_;
    FlowIdPool free_ids_{rtpdhds::max_flows};
    std::map<uint32_t, RTPDHDSFlowEntry> flows_;
};

} // namespace kestrova::steering
