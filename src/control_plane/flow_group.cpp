#include "control_plane/flow_group.h"

#include "control_plane/allocation.h"
#include "control_plane/flow_layout.h"
#include "control_plane/flow_table.h"
#include "control_plane/trace.h"

namespace qlam {
namespace {

namespace create_flow_group {
constexpr Field start_flow_index{0x1c};
constexpr Field end_flow_index{0x24};
constexpr Field match_criteria_enable{0x3c, 7, 0};
constexpr size_t match_criteria = 0x40;
} // namespace create_flow_group

} // namespace

flow_group::flow_group(dcmd::ctx* ctx, const flow_group_attr& attr, std::weak_ptr<const flow_table> table)
    : obj{ctx}, attr_{attr}, table_{std::move(table)}
{}

status flow_group::create_matcher()
{
    if (table_.expired()) {
        QLAM_ERROR("Flow table is not valid");
        return status::invalid_param;
    }
    if (created_) {
        QLAM_WARN("Flow group was already created");
        return status::create_failed;
    }
    matcher_ = try_make_shared<flow_matcher>(attr_.match_criteria, attr_.match_criteria_enable);
    if (!matcher_) {
        QLAM_ERROR("Flow matcher allocation failed.");
        return status::no_memory;
    }
    return status::ok;
}

template <typename Rule>
status flow_group::add_rule(const flow_rule_attr& attr, std::weak_ptr<flow_rule_ex>& rule)
{
    if (!created_)
        return status::not_applied;

    const auto added =
        try_make_shared<Rule>(get_ctx(), attr, flow_rule_place{table_, weak_from_this(), matcher_});
    if (!added) {
        QLAM_ERROR("Flow rule allocation failed");
        return status::no_memory;
    }
    if (!try_allocating([&] { rules_.insert(added); })) {
        QLAM_ERROR("Flow rule placement failed");
        return status::no_memory;
    }
    rule = added;
    return status::ok;
}

status flow_group::remove_flow_rule(const std::weak_ptr<flow_rule_ex>& rule)
{
    if (!created_)
        return status::not_applied;

    const std::shared_ptr<flow_rule_ex> held = rule.lock();
    if (rules_.erase(held) == 0) {
        QLAM_ERROR("Flow rule %p do not exist in this group", held.get());
        return status::invalid_param;
    }
    return status::ok;
}

// Groups of the library's tables

status flow_group_prm::create()
{
    if (create_matcher() != status::ok)
        return status::no_memory;

    uint32_t table_id = 0;
    const auto table = std::dynamic_pointer_cast<const flow_table_prm>(table_.lock());
    if (!table || table->get_table_id(table_id) != status::ok) {
        QLAM_ERROR("Flow table is not valid");
        return status::invalid_param;
    }

    Command<1024> command{Opcode::create_flow_group};
    command.set(table_ref::id, table_id);
    command.set(create_flow_group::start_flow_index, attr_.start_flow_index);
    command.set(create_flow_group::end_flow_index, attr_.end_flow_index);
    command.set(create_flow_group::match_criteria_enable, attr_.match_criteria_enable);
    const match_block criteria{&command[create_flow_group::match_criteria], match_block_size};
    if (const status ret = matcher_->apply_criteria(criteria); ret != status::ok)
        return ret;

    Reply<> reply;
    if (const status ret = obj::create(command, reply); ret != status::ok)
        return ret;
    created_ = true;
    QLAM_TRACE("Flow group created: match_criteria_enable=0x%x", attr_.match_criteria_enable);
    QLAM_TRACE("                    start_flow_index=0x%x", attr_.start_flow_index);
    QLAM_TRACE("                    end_flow_index=0x%x", attr_.end_flow_index);
    QLAM_TRACE("                    table_id=0x%x", table_id);
    QLAM_TRACE("                    group_id=0x%x", get_group_id());
    return status::ok;
}

status flow_group_prm::add_flow_rule(const flow_rule_attr& attr, std::weak_ptr<flow_rule_ex>& rule)
{
    return add_rule<flow_rule_ex_prm>(attr, rule);
}

// Groups of the root table

status flow_group_kernel::create()
{
    if (const status ret = create_matcher(); ret != status::ok) {
        QLAM_ERROR("failed to create base flow group object");
        return ret;
    }
    created_ = true;
    return status::ok;
}

status flow_group_kernel::add_flow_rule(const flow_rule_attr& attr, std::weak_ptr<flow_rule_ex>& rule)
{
    return add_rule<flow_rule_ex_kernel>(attr, rule);
}

} // namespace qlam
