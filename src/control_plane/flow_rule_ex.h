// A rule of a flow group: values for the fields that the group matches on, and actions.
#pragma once

#include "control_plane/flow_action.h"
#include "control_plane/flow_matcher.h"

#include <typeindex>
#include <unordered_map>

namespace qlam {

class flow_group;
class flow_table;

struct flow_rule_attr {
    uint16_t priority = 0; ///< Root table only.
    match_params match_value;
    uint32_t flow_index = 0;                           ///< Other tables only: the entry that the rule takes.
    std::vector<std::shared_ptr<flow_action>> actions; ///< One must forward.
};

/// Where a rule lives.
struct flow_rule_place {
    std::weak_ptr<const flow_table> table;
    std::weak_ptr<const flow_group> group;
    std::shared_ptr<const flow_matcher> matcher;
};

/// Made by `flow_group::add_flow_rule`. Once created it stays installed until it is deleted.
class flow_rule_ex : public obj {
public:
    virtual status create() = 0;

protected:
    flow_rule_ex(dcmd::ctx* ctx, const flow_rule_attr& attr, flow_rule_place place);

    status require_valid_actions() const;

    match_params match_value_;
    flow_rule_place place_;
    std::unordered_map<std::type_index, std::shared_ptr<flow_action>> actions_;

private:
    bool check_actions(const std::vector<std::shared_ptr<flow_action>>& actions);

    bool actions_valid_;
};

/// An entry of a table that the library created.
class flow_rule_ex_prm final : public flow_rule_ex {
public:
    flow_rule_ex_prm(dcmd::ctx* ctx, const flow_rule_attr& attr, flow_rule_place place);
    ~flow_rule_ex_prm() override;

    status create() override;

private:
    status alloc_in_buffer(LongCommand& entry) const;
    status prepare_in_buffer(LongCommand& entry) const;

    uint32_t flow_index_;
};

/// A rule of the driver's root table.
class flow_rule_ex_kernel final : public flow_rule_ex {
public:
    flow_rule_ex_kernel(dcmd::ctx* ctx, const flow_rule_attr& attr, flow_rule_place place);

    status create() override;

private:
    status set_root_match(match_block mask, match_block value) const;

    uint16_t priority_;
    std::unique_ptr<dcmd::flow> driver_rule_;
};

} // namespace qlam
