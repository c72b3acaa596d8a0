// Steers eCPRI frames into direct-placement queues. Such a queue takes only UDP, so the frames are dressed up
// as UDP on the way: a root rule for each pair of MAC addresses and VLAN changes the EtherType, and a rule
// for each flow in the eCPRI table inserts an IPv4 and a UDP header.
#pragma once

#include "control_plane/flow_table.h"
#include "control_plane/tir.h"
#include "steering/flex_parser_layout.h"
#include "steering/flow_id_pool.h"
#include "steering/flow_match.h"
#include "steering/owned_rule.h"
#include "steering/steering_layout.h"

#include <map>
#include <memory>
#include <mutex>

namespace kestrova::steering {

class ECPRISteeringLayout final : public SteeringLayout {
public:
    explicit ECPRISteeringLayout(std::shared_ptr<Device> device) : SteeringLayout{std::move(device)} {}
    ~ECPRISteeringLayout() override;

    kvx_status_t create() override;

    using SteeringLayout::attach_flow;
    kvx_status_t attach_flow(uint32_t& flow_id, const kvx_in_flow_attr_ex& flow, uint32_t rqn) override;
    kvx_status_t detach_flow(uint32_t flow_id) override;
    bool is_empty() const override;

private:
    static constexpr uint32_t max_flows = 2000;

    struct Flow {
        FlowRuleKey root_key;
        /// Shared by the flows of one key.
        std::shared_ptr<OwnedRule> root_rule;
        std::unique_ptr<qlam::tir> tir;
        OwnedRule ecpri_rule;
    };

    kvx_status_t create_ecpri_flow_table();
    kvx_status_t create_ecpri_flow_group();
    kvx_status_t create_root_flow_group();
    kvx_status_t create_flow_action_insert_ip_udp_hdr();
    kvx_status_t create_flow_action_modify_ethertype();
    kvx_status_t create_flow_action_forward_to_table();

    // These run under the mutex.
    kvx_status_t add_flow_root_table(Flow& flow, const qlam::match_params& match);
    kvx_status_t add_flow_ecpri_table(Flow& flow, const qlam::match_params& match, uint32_t rqn);
    kvx_status_t remove_flow_root_table(uint32_t flow_id);
    kvx_status_t remove_flow_ecpri_table(uint32_t flow_id);

    /// What the eCPRI group compares are its samples, so it stays as long as the layout, which a receive
    /// ring may keep beyond the collection's life.
    std::shared_ptr<FlexParserLayout> parser_;
    std::shared_ptr<qlam::flow_table> ecpri_table_;
    std::weak_ptr<qlam::flow_group> ecpri_group_;
    std::weak_ptr<qlam::flow_group> root_group_;
    std::shared_ptr<qlam::flow_action> insert_header_;
    std::shared_ptr<qlam::flow_action> set_ethertype_;
    std::shared_ptr<qlam::flow_action> forward_to_table_;

    mutable std::mutex mutex_;
    FlowIdPool free_ids_{max_flows};
    std::map<uint32_t, Flow> flows_;
};

} // namespace kestrova::steering
