/*
 * Builds the pipeline's adapter objects from the step lists, and takes its rules down again.
 * create() runs four stages, and the first three leave their results in maps by table, group,
 * action or padding size, where later stages look them up. The first failure ends the build and is
 * returned, while what was made by then stays in the members until the layout is destroyed. The
 * destructor removes only rules, those of the flows first, and leaves tables, groups and actions
 * to the release of the members.
 */
#include "steering/rtp_dhds_steering_layout.h"

#include "control_plane/adapter.h"
#include "core/log.h"
#include "device/qlam_status.h"
#include "steering/device_resource_collection.h"
#include "steering/rtp_dhds_flex_parser_layout.h"
#include "util/bits.h"

#include <bit>
#include <functional>
#include <span>

namespace kestrova::steering {

using namespace rtpdhds;

namespace {

using Step = std::function<kvx_status_t()>;

// Returns the status of the first step that fails and leaves the rest unrun, so a step may rely on
// all those before it. A status counts as a failure when it is not zero, so KVX_OK has to be zero.
kvx_status_t run_until_failure(std::span<const Step> steps)
{
    for (const Step& step : steps) {
        if (const kvx_status_t status = step())
            return status;
    }
    return KVX_OK;
}

constexpr uint32_t udp_port = qlam::MODIFY_OUTER_UDP_DPORT;
constexpr uint32_t saved_udp_port = qlam::MODIFY_METADATA_REG_C_1;
constexpr uint8_t port_bits = 16;

qlam::modify_action copy_port(uint32_t from, uint32_t to)
{
    return {.type = qlam::modify_action_type::copy, .field = from, .length = port_bits, .dst_field = to};
}

// For a group, the criterion's value is the mask of the bits to compare. The parser layout
// supplies both the mask and the id.
qlam::programmable_field field_criterion(const FlexParserLayout& parser, uint32_t field_id)
{
    qlam::programmable_field criterion;
    parser.get_field_info(field_id, criterion.id, criterion.value);
    return criterion;
}

// Moves the plain value up to where the field's mask begins. With a mask of 0x0000FF00 there are 8
// zeros at the low end, so the value 5 becomes 0x500. The value must fit the field, because
// nothing is cut off here.
qlam::programmable_field field_value(const FlexParserLayout& parser, const FieldValue& field)
{
    const qlam::programmable_field mask = field_criterion(parser, field.field);
    return {.value = field.value << std::countr_zero(mask.value), .id = mask.id};
}

} // namespace

// The owner is moved into the base, so the members after it reach the device through device(). The
// parser may come back null; that is reported by create(), since a constructor has no status to
// return.
RTPDHDSSteeringLayout::RTPDHDSSteeringLayout(std::shared_ptr<Device> owner, uint64_t support_flags)
    : SteeringLayout{std::move(owner)},
      support_flags_{support_flags},
      shape_{Shape::from(support_flags, device().vlan_id())},
      action_factory_{adapter().get_flow_action_factory()},
      parser_{device_resources()->get_flex_parser_layout(device().ip(), ConcreteType::RTP_DYNAMIC_HDS)}
{}

RTPDHDSSteeringLayout::~RTPDHDSSteeringLayout()
{
    // In the direction of the packets. Each step runs, whatever became of the one before.
    const Step rtpdhds_cleanup_steps[]{
        [this] { return remove_all_network_flow_rules(); },
        [this] { return remove_flow_rule_helper(port_rewrite_rule_); },
        [this] { return remove_flow_rule_helper(rtp_extension_rule_); },
        [this] { return remove_flow_rules_smpte_2110_20_case_flow_table(); },
    };
    // After a failed create() some rules were never made, and remove_flow_rule_helper reports
    // those as failures too. An error logged here can therefore just mean that the build was not
    // finished.
    for (const Step& step : rtpdhds_cleanup_steps) {
        if (step() != KVX_OK)
            KV_LOG(error, "Failed remove flow rules");
    }
}

kvx_status_t RTPDHDSSteeringLayout::create()
{
    if (!is_valid_support_flags()) {
        KV_LOG(error, "The flags chosen for RTP dynamic header data split are not supported");
        return KVX_ERR_PARAM_1;
    }
    // Groups and rules dereference the parser without a check of their own, so the build must not
    // get past this point without one.
    if (!parser_)
        return KVX_ERR_STEERING;

    struct Stage {
        const char* object;
        kvx_status_t (RTPDHDSSteeringLayout::*build)();
    };
    // The order is that of the lookups: groups are added to tables, forwarding actions point at
    // tables, and rules name both groups and actions. A stage moved ahead of one it needs would
    // find its map empty.
    static constexpr Stage stages[]{
        {"table", &RTPDHDSSteeringLayout::create_tables},
        {"group", &RTPDHDSSteeringLayout::create_groups},
        {"action", &RTPDHDSSteeringLayout::create_actions},
        {"rule", &RTPDHDSSteeringLayout::create_rules},
    };
    for (const Stage& stage : stages) {
        if (const kvx_status_t status = (this->*stage.build)()) {
            KV_LOG(error, "Failed creating flow {} for RTP dynamic header data split steering layout",
                   stage.object);
            return status;
        }
    }
    KV_LOG(debug, "Created RTP dynamic header data split steering layout");
    return KVX_OK;
}

// SMPTE 2110-20 is required and CSRC parsing only adds to it: flags 1 and 3 pass, while 0 and 2
// are refused, each with its own message.
bool RTPDHDSSteeringLayout::is_valid_support_flags() const
{
    if (support_flags_ & ENABLE_SMPTE_2110_20)
        return true;
    KV_LOG(error, "RTP dynamic header data split is not supported with RTPDHDSSupportFlags::{}",
           support_flags_ & ENABLE_CSRC_PARSING ? "ENABLE_CSRC_PARSING option alone" : "NONE option");
    return false;
}

// Tables

kvx_status_t RTPDHDSSteeringLayout::create_tables()
{
    // This must come first, because it reads root_level_, from which create_flow_table_helper
    // counts the levels of the other tables.
    if (const kvx_status_t status = initialize_root_flow_table())
        return status;
    for (const TableStep& step : rtpdhds_table_steps(shape_)) {
        if (const kvx_status_t status = create_flow_table_helper(step))
            return status;
    }
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::initialize_root_flow_table()
{
    const auto root = adapter().get_root_flow_table();
    if (!root) {
        KV_LOG(error, "Failed get receive root table");
        return KVX_ERR_STEERING;
    }
    // The root table belongs to the adapter and is not created here. It is kept beside the created
    // ones so that groups are added to it in the same way.
    tables_[Table::root] = root;
    if (const auto status = root->get_level(root_level_); status != qlam::status::ok) {
        KV_LOG(error, "Failed to get root level, qlam status {}.", status);
        return qlam_status_to_kvx_status(status);
    }
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::create_flow_table_helper(const TableStep& step)
{
    // The level is the root's plus the table's number: with a root at level 1, smpte_case (3) gets
    // level 4. The size is passed as an exponent of two, so 2048 entries become 11.
    const qlam::flow_table_attr attributes{
        .flags = step.flags,
        .log_size = static_cast<uint8_t>(ceil_log2(step.entries)),
        .level = static_cast<uint8_t>(root_level_ + static_cast<uint32_t>(step.table))};
    std::shared_ptr<qlam::flow_table> table;
    if (const auto status = adapter().create_flow_table(attributes, table); status != qlam::status::ok) {
        KV_LOG(error, "Flow table allocation failed, table_type {}, qlam status {}.", step.table, status);
        return qlam_status_to_kvx_status(status);
    }
    if (const auto status = table->create(); status != qlam::status::ok) {
        KV_LOG(error, "Failed to create flow table, table_type {}, qlam status {}.", step.table, status);
        return qlam_status_to_kvx_status(status);
    }
    // Stored only once it is created, so a table that failed has no entry in tables_.
    tables_[step.table] = std::move(table);
    return KVX_OK;
}

// Groups

kvx_status_t RTPDHDSSteeringLayout::create_groups()
{
    for (const GroupStep& step : rtpdhds_group_steps(shape_)) {
        if (const kvx_status_t status = create_flow_group_helper(step))
            return status;
    }
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::create_flow_group_helper(const GroupStep& step)
{
    // A copy, because the step is constant and knows its parser fields only by number. They are
    // appended in the step's order, and add_static_rule must append a rule's values in that same
    // order.
    qlam::flow_group_attr attributes = step.attributes;
    for (const uint32_t field : step.parser_fields)
        attributes.match_criteria.programmable_fields.push_back(field_criterion(*parser_, field));

    std::weak_ptr<qlam::flow_group> group;
    if (const auto status = tables_.at(step.table)->add_flow_group(attributes, group);
        status != qlam::status::ok) {
        KV_LOG(error,
               "Failed to add flow group to receive root table, table_type {}, group_type {}, qlam status {}",
               step.table, step.group, status);
        return qlam_status_to_kvx_status(status);
    }
    // The pointer is weak, so neither it nor groups_ keeps the group alive. The lock counts on the
    // group being held elsewhere once add_flow_group has succeeded, and the table in tables_ must
    // outlast its use.
    if (const auto status = group.lock()->create(); status != qlam::status::ok) {
        KV_LOG(error, "Failed to create flow group HW object, table_type {}, group_type {}, qlam status {}",
               step.table, step.group, status);
        return qlam_status_to_kvx_status(status);
    }
    groups_[step.group] = group;
    return KVX_OK;
}

// Actions

kvx_status_t RTPDHDSSteeringLayout::create_actions()
{
    // The inner lambda copies the table and the id, because it runs only after this call has
    // returned and its parameters are gone.
    const auto forward_to = [this](Table table, Action id) {
        return [=, this] { return create_flow_action_forward_to_table_helper(table, id); };
    };
    // These steps do not depend on one another. The forwarding ones need their destination in
    // tables_, which create_tables has filled by now.
    const Step rtpdhds_action_steps[]{
        forward_to(Table::port_rewrite, Action::to_port_rewrite),
        [this] { return create_flow_action_modify_copy_udp_dst_port_to_meta_reg_c1_and_set_udp_dst_port(); },
        forward_to(Table::rtp_extension, Action::to_rtp_extension),
        forward_to(Table::smpte_case, Action::to_smpte_case),
        [this] { return create_flow_action_modify_copy_meta_reg_c1_to_udp_dst_port(); },
        forward_to(Table::forward_to_rq, Action::to_forward_to_rq),
        [this] { return create_flow_actions_reformat_insert_padding_smtpe_2110_20_case_hdr(); },
        [this] { return create_flow_action_reparse(); },
    };
    return run_until_failure(rtpdhds_action_steps);
}

kvx_status_t RTPDHDSSteeringLayout::create_flow_action_forward_to_table_helper(Table destination, Action id)
{
    // The entry is made before the action is, so a failure leaves a null action under this id. No
    // rule picks it up, because create() stops before the rule stage.
    SharedAction& action = actions_[id];
    action = action_factory_.create_flow_action_fwd({tables_.at(destination).get()});
    if (!action) {
        KV_LOG(error, "Failed to create flow action forward to table, table_type {}", destination);
        return KVX_ERR_OUT_OF_MEMORY;
    }
    return KVX_OK;
}

kvx_status_t
RTPDHDSSteeringLayout::create_flow_action_modify_copy_udp_dst_port_to_meta_reg_c1_and_set_udp_dst_port()
{
    const qlam::modify_action set_port{.type = qlam::modify_action_type::set,
                                       .field = udp_port,
                                       .length = port_bits,
                                       .data = rtp_parser_port};
    SharedAction& action = actions_[Action::set_parser_port];
    // The copy stands before the set so that c1 receives the packet's own port. The other way
    // round, c1 would hold the parser's port and the original would be lost.
    action = action_factory_.create_flow_action_modify(
        {.actions = {copy_port(udp_port, saved_udp_port), set_port}});
    if (!action) {
        KV_LOG(error, "Failed to create flow action modify copy UDP destination port to meta register c 1 "
                      "and set output UDP destination port");
        return KVX_ERR_STEERING;
    }
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::create_flow_action_modify_copy_meta_reg_c1_to_udp_dst_port()
{
    // The port comes out of c1, so this action is right only for packets that have been through
    // the port_rewrite rule.
    SharedAction& action = actions_[Action::restore_port];
    action = action_factory_.create_flow_action_modify({.actions = {copy_port(saved_udp_port, udp_port)}});
    if (!action) {
        KV_LOG(error, "Failed to create flow action modify copy meta register c 1 to UDP destination port");
        return KVX_ERR_STEERING;
    }
    return KVX_OK;
}

// A padding that the adapter refused is kept all the same: the first rule that carries it fails.
kvx_status_t RTPDHDSSteeringLayout::create_flow_actions_reformat_insert_padding_smtpe_2110_20_case_hdr()
{
    for (const RuleStep& rule : smpte_case_rules(shape_)) {
        const Padding& padding = rule.padding;
        // One action serves all rules with the same size: sizes 8, 0, 20 and 8 give two actions. A
        // size of 0 needs none, and add_static_rule skips it by the same test.
        if (padding.size == 0 || paddings_by_size_.contains(padding.size))
            continue;
        const std::vector<uint8_t> zeros(padding.size);
        SharedAction& action = paddings_by_size_[padding.size];
        action =
            action_factory_.create_flow_action_reformat({.start_header = qlam::reformat_anchor::udp_start,
                                                         .offset = padding.offset,
                                                         .data_size = padding.size,
                                                         .data = zeros.data()});
        // A refusal ends the build here, before any rule is added, although its null entry stays
        // in the map.
        if (!action) {
            KV_LOG(error, "Failed to create flow action insert header for zero padding");
            return KVX_ERR_STEERING;
        }
    }
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::create_flow_action_reparse()
{
    SharedAction& action = actions_[Action::reparse];
    action = action_factory_.create_flow_action_reparse();
    if (!action) {
        KV_LOG(error, "Failed to create reparse action");
        return KVX_ERR_OUT_OF_MEMORY;
    }
    return KVX_OK;
}

// Rules

kvx_status_t RTPDHDSSteeringLayout::create_rules()
{
    // The last table's rules come first. Rules in root and forward_to_rq are missing from the list
    // because they belong to single flows and are added when one is attached.
    const Step rtpdhds_rule_steps[]{
        [this] { return add_smpte_case_rules(); },
        [this] { return add_static_rule(rtp_extension_rule(), rtp_extension_rule_); },
        [this] { return add_static_rule(port_rewrite_rule(), port_rewrite_rule_); },
    };
    return run_until_failure(rtpdhds_rule_steps);
}

kvx_status_t RTPDHDSSteeringLayout::add_smpte_case_rules()
{
    // The same list, from the same shape, has already given
    // create_flow_actions_reformat_insert_padding_smtpe_2110_20_case_hdr its sizes. That is why
    // each padding named here can be found by its size.
    for (const RuleStep& step : smpte_case_rules(shape_)) {
        OwnedRule rule;
        if (const kvx_status_t status = add_static_rule(step, rule)) {
            KV_LOG_AS("operator ()", error, "Failed to add flow rule to SMPTE-2110-20 case group 1");
            return status;
        }
        // Only rules that were created get into the vector, so taking them down does not meet one
        // that was never made.
        smpte_case_rules_.push_back(std::move(rule));
    }
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::add_static_rule(const RuleStep& step, OwnedRule& rule)
{
    qlam::flow_rule_attr attributes{.match_value = step.match, .flow_index = step.flow_index};
    for (const FieldValue& field : step.parser_fields)
        attributes.match_value.programmable_fields.push_back(field_value(*parser_, field));
    // The padding goes in front of the shared actions, so that it is listed before any reparse or
    // forwarding that the step asks for. Both lookups use at(), which throws if the action stage
    // has not run.
    if (step.padding.size != 0)
        attributes.actions.push_back(paddings_by_size_.at(step.padding.size));
    for (const Action action : step.actions)
        attributes.actions.push_back(actions_.at(action));
    return add_flow_rule_helper(step.group, rule, attributes);
}

kvx_status_t RTPDHDSSteeringLayout::add_flow_rule_helper(Group group, OwnedRule& rule,
                                                         const qlam::flow_rule_attr& attributes)
{
    // A missing group yields a status instead of an exception. The two groups for source ports,
    // which are never made, would end here.
    const auto found = groups_.find(group);
    if (found == groups_.end()) {
        KV_LOG(error, "Failed to find flow group of type {}", group);
        return KVX_ERR_PARAM_1;
    }
    // The caller's rule is replaced only after both calls have succeeded, so until then the new
    // one lives in a local.
    OwnedRule added;
    if (const auto status = added.add(found->second, attributes); status != qlam::status::ok) {
        KV_LOG(error, "Failed to add flow rule in group type {}, qlam ret {}", group, status);
        return qlam_status_to_kvx_status(status);
    }
    if (const auto status = added.create(); status != qlam::status::ok) {
        KV_LOG(error, "Failed to create flow rule HW object in group type {}, qlam ret {}", group, status);
        return qlam_status_to_kvx_status(status);
    }
    rule = std::move(added);
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::remove_flow_rule_helper(OwnedRule& rule)
{
    // A rule that does not exist is an error and not a silent success, so callers cannot use this
    // to remove a rule that may be absent.
    if (!rule.exists()) {
        KV_LOG(error, "Flow rule do not exist");
        return KVX_ERR_PARAM_1;
    }
    const qlam::status status = rule.remove();
    if (status != qlam::status::ok)
        KV_LOG(error, "Failed to remove flow rule");
    return qlam_status_to_kvx_status(status);
}

// Taking down

kvx_status_t RTPDHDSSteeringLayout::remove_all_network_flow_rules()
{
    while (!flows_.empty()) {
        // The loop ends only if a successful detach_flow takes the flow out of flows_. A failure
        // has to return, since the same first flow would otherwise be tried forever. The id is
        // passed by value and so outlives the entry.
        if (const kvx_status_t status = detach_flow(flows_.begin()->first)) {
            KV_LOG(error, "Failed to detach flow");
            return status;
        }
    }
    return KVX_OK;
}

kvx_status_t RTPDHDSSteeringLayout::remove_flow_rules_smpte_2110_20_case_flow_table()
{
    for (OwnedRule& rule : smpte_case_rules_) {
        // The first failure leaves the remaining rules to be released along with the vector.
        if (const kvx_status_t status = remove_flow_rule_helper(rule)) {
            KV_LOG(error, "Failed to remove rules from SMPTE 2110-20 case flow table");
            return status;
        }
    }
    return KVX_OK;
}

} // namespace kestrova::steering
