// A flow group fixes which packet fields its rules match on, and holds those rules.
#pragma once

#include "control_plane/flow_rule_ex.h"

#include <unordered_set>

namespace qlam {

struct flow_group_attr {
    uint32_t start_flow_index = 0; ///< The first and the last entry of the table that the group takes.
    uint32_t end_flow_index = 0;
    uint8_t match_criteria_enable = 0; ///< `match_criteria_flags`
    match_params match_criteria;
};

/// Made by `flow_table::add_flow_group`.
class flow_group : public obj, public std::enable_shared_from_this<flow_group> {
public:
    flow_group(dcmd::ctx* ctx, const flow_group_attr& attr, std::weak_ptr<const flow_table> table);

    virtual status create() = 0;

    /// Adds a rule that is not yet created. The group owns it.
    virtual status add_flow_rule(const flow_rule_attr& attr, std::weak_ptr<flow_rule_ex>& rule) = 0;

    /// Lets go of the rule, which leaves the adapter unless someone else still holds it.
    status remove_flow_rule(const std::weak_ptr<flow_rule_ex>& rule);

    bool is_created() const { return created_; }

protected:
    status create_matcher();

    template <typename Rule>
    status add_rule(const flow_rule_attr& attr, std::weak_ptr<flow_rule_ex>& rule);

    flow_group_attr attr_;
    std::weak_ptr<const flow_table> table_;
    std::shared_ptr<const flow_matcher> matcher_;
    bool created_ = false;

private:
    std::unordered_set<std::shared_ptr<flow_rule_ex>> rules_;
};

/// A group of a table that the library created.
class flow_group_prm final : public flow_group {
public:
    using flow_group::flow_group;

    status create() override;
    status add_flow_rule(const flow_rule_attr& attr, std::weak_ptr<flow_rule_ex>& rule) override;

    /// 0 until it is created.
    uint32_t get_group_id() const { return object_id(); }
};

/// A group of the root table. The adapter does not know of it: its criteria travel with each rule.
class flow_group_kernel final : public flow_group {
public:
    using flow_group::flow_group;

    status create() override;
    status add_flow_rule(const flow_rule_attr& attr, std::weak_ptr<flow_rule_ex>& rule) override;
};

} // namespace qlam
