#include "control_plane/flow_rule_ex.h"

#include "control_plane/flow_layout.h"
#include "control_plane/flow_table.h"
#include "control_plane/trace.h"

namespace qlam {

flow_rule_ex::flow_rule_ex(dcmd::ctx* ctx, const flow_rule_attr& attr, flow_rule_place place)
    : obj{ctx},
      match_value_{attr.match_value},
      place_{std::move(place)},
      actions_valid_{check_actions(attr.actions)}
{}

bool flow_rule_ex::check_actions(const std::vector<std::shared_ptr<flow_action>>& actions)
{
    if (actions.empty()) {
        QLAM_ERROR("No Flow Actions were added to Flow Rule");
        return false;
    }
    for (const std::shared_ptr<flow_action>& action : actions) {
        if (const flow_action* present = action.get())
            actions_.emplace(typeid(*present), action);
    }
    if (actions_.size() < actions.size()) {
        QLAM_ERROR("Flow Action placement failure, could be caused by multiple actions from the same type");
        return false;
    }
    if (!actions_.contains(typeid(flow_action_fwd))) {
        QLAM_ERROR("Flow Rule must have Flow Action forward to destination");
        return false;
    }
    return true;
}

status flow_rule_ex::require_valid_actions() const
{
    if (actions_valid_)
        return status::ok;
    QLAM_ERROR("Flow Actions are not valid");
    return status::invalid_param;
}

// Entries of the library's tables

flow_rule_ex_prm::flow_rule_ex_prm(dcmd::ctx* ctx, const flow_rule_attr& attr, flow_rule_place place)
    : flow_rule_ex{ctx, attr, std::move(place)}, flow_index_{attr.flow_index}
{}

// The entry refers to the device objects of its actions, so it goes before they can.
flow_rule_ex_prm::~flow_rule_ex_prm()
{
    destroy();
}

status flow_rule_ex_prm::create()
{
    if (const status ret = require_valid_actions(); ret != status::ok)
        return ret;

    LongCommand entry;
    if (const status ret = alloc_in_buffer(entry); ret != status::ok) {
        QLAM_ERROR("Flow Rule buffer allocation failed, ret %d", to_int(ret));
        return ret;
    }
    if (const status ret = prepare_in_buffer(entry); ret != status::ok) {
        QLAM_ERROR("Flow Rule set configuration failed, ret %d", to_int(ret));
        return ret;
    }
    const match_block value{&entry[table_entry::match_value], match_block_size};
    if (const status ret = place_.matcher->apply(value, match_value_); ret != status::ok) {
        QLAM_ERROR("Flow Rule failed to apply match parameters");
        return ret;
    }
    for (const auto& [kind, action] : actions_) {
        if (const status ret = action->apply(entry); ret != status::ok) {
            QLAM_ERROR("Flow rule failed to apply actions");
            return ret;
        }
    }

    Reply<> reply;
    if (const status ret = obj::create(entry, reply); ret != status::ok) {
        QLAM_ERROR("Flow rule failed to create HW object");
        return ret;
    }
    QLAM_TRACE("Flow rule created: id=0x%x", object_id());
    return status::ok;
}

status flow_rule_ex_prm::alloc_in_buffer(LongCommand& entry) const
{
    const auto& forward = static_cast<const flow_action_fwd&>(*actions_.at(typeid(flow_action_fwd)));
    const size_t length = table_entry::destinations + forward.get_dest_num() * table_entry::destination_size;
    if (entry.start(Opcode::set_flow_table_entry, length))
        return status::ok;
    QLAM_ERROR("Flow rule in buf memory allocation failed");
    return status::no_memory;
}

status flow_rule_ex_prm::prepare_in_buffer(LongCommand& entry) const
{
    const auto table = std::dynamic_pointer_cast<const flow_table_prm>(place_.table.lock());
    if (!table || !table->is_created()) {
        QLAM_ERROR("Failed to get Flow Table type, bad status %d", to_int(status::not_applied));
        QLAM_ERROR("Flow rule failed to get flow table type");
        return status::not_applied;
    }
    uint32_t table_id = 0;
    if (const status ret = table->get_table_id(table_id); ret != status::ok) {
        QLAM_ERROR("Flow rule failed to get flow table id");
        return ret;
    }
    const auto group = std::dynamic_pointer_cast<const flow_group_prm>(place_.group.lock());
    if (!group || !group->is_created()) {
        QLAM_ERROR("Flow rule failed to get flow group id");
        return status::not_applied;
    }

    entry.set(table_ref::type, table->get_table_type());
    entry.set(table_ref::id, table_id);
    entry.set(table_entry::flow_index, flow_index_);
    entry.set(table_entry::group_id, group->get_group_id());
    return status::ok;
}

// Rules of the root table

flow_rule_ex_kernel::flow_rule_ex_kernel(dcmd::ctx* ctx, const flow_rule_attr& attr, flow_rule_place place)
    : flow_rule_ex{ctx, attr, std::move(place)}, priority_{attr.priority}
{}

status flow_rule_ex_kernel::create()
{
    if (const status ret = require_valid_actions(); ret != status::ok)
        return ret;

    Block<match_block_size> mask;
    Block<match_block_size> value;
    if (const status ret = set_root_match(mask, value); ret != status::ok) {
        QLAM_ERROR("Flow Rule failed to set match params on root, ret %d", to_int(ret));
        return ret;
    }
    dcmd::flow_desc desc{.match_mask = mask, .match_value = value, .priority = priority_};
    for (const auto& [kind, action] : actions_) {
        if (const status ret = action->apply_root(desc); ret != status::ok) {
            QLAM_ERROR("Flow Rule failed to apply Flow Action, ret %d", to_int(ret));
            return ret;
        }
    }

    driver_rule_ = get_ctx()->create_flow(desc);
    return driver_rule_ ? status::ok : status::create_failed;
}

status flow_rule_ex_kernel::set_root_match(match_block mask, match_block value) const
{
    if (const auto group = place_.group.lock(); !group || !group->is_created()) {
        QLAM_ERROR("Flow Rule failed to get match criteria, ret %d", to_int(status::not_applied));
        return status::not_applied;
    }
    if (const status ret = place_.matcher->apply_criteria(mask); ret != status::ok) {
        QLAM_ERROR("Flow Rule failed to apply match criteria, ret %d", to_int(ret));
        return ret;
    }
    if (const status ret = place_.matcher->apply(value, match_value_); ret != status::ok) {
        QLAM_ERROR("Flow Rule failed to apply match values, ret %d", to_int(ret));
        return ret;
    }
    return status::ok;
}

} // namespace qlam
