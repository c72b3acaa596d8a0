// The life of one object of every kind, as a list of steps that each build on the ones before.
#pragma once

#include "control_plane/control_support.h"

namespace qlam {

/// In the order of making, so that each is deleted before what it builds on.
struct EveryObject {
    // 512 * 2048 is 1,048,576 bytes, and the keys below are made over it. Members are destroyed in
    // reverse order, so this one, declared first, is freed after the last key that covers it.
    std::vector<uint8_t> memory = std::vector<uint8_t>(512 * 2048);
    // The event wait passes on a pointer to this. Declared before the channel, it is destroyed
    // after it.
    OVERLAPPED overlapped{};
    std::unique_ptr<adapter> nic;
    uint32_t eqn = 0;

    std::unique_ptr<direct_mkey> direct_key;
    std::unique_ptr<direct_mkey> zero_based_key;
    std::unique_ptr<reserved_mkey> reserved_key;
    std::unique_ptr<ref_mkey> reference_key;
    std::unique_ptr<pattern_mkey> pattern_key;

    std::unique_ptr<cq> completions;
    std::unique_ptr<comp_channel> channel;
    std::unique_ptr<tis> sender;
    std::unique_ptr<pp_sq> send_queue;
    std::unique_ptr<striding_rq> striding_queue;
    std::unique_ptr<ibq_rq> placement_queue;
    std::unique_ptr<tir> receiver;

    std::unique_ptr<parser_graph_node> node;
    std::shared_ptr<flow_table> table;
    // Weak, because the table that a group is added to keeps it alive. A step locks the pointer
    // and uses it at once without a check, which works only while that table exists.
    std::weak_ptr<flow_group> group;
    std::weak_ptr<flow_group> root_group;
    std::weak_ptr<flow_rule_ex> root_group_rule;
    std::unique_ptr<flow_rule> simple_rule;

    // The root table is reached through the adapter, so its rule would outlast the table it
    // forwards to. This body runs before any member is destroyed and removes the rule while
    // `table` is still there. If the steps stopped before the rule was added, the pointer is
    // empty, expired() is true and root_group is not touched.
    ~EveryObject()
    {
        if (!root_group_rule.expired())
            root_group.lock()->remove_flow_rule(root_group_rule);
    }

    std::shared_ptr<flow_action> set_register() const
    {
        return nic->get_flow_action_factory().create_flow_action_modify(
            {.actions = {{.field = MODIFY_METADATA_REG_C_0, .data = 7}}});
    }
};

// `run` is a plain function pointer, so a step captures nothing and reaches everything through the
// EveryObject it is given. `failures` needs one status for each driver call of the step, in call
// order: the sweep fails call 1, 2 and so on until none is left to fail, then compares the whole
// list. A step without the list claims to make no driver call.
struct Step {
    const char* name;
    status (*run)(EveryObject&);
    /// What it answers when its first, second, ... driver call fails.
    std::vector<status> failures;
};

// The caller sets `nic` before the first step. A step relies on members that earlier ones filled,
// so moving or removing one can break those after it. For each call to fail, the sweep takes a new
// EveryObject and first runs all the steps before: the completion queue, with four failures, is
// reached five times, the last time to see it succeed.
inline std::vector<Step> life_of_every_object()
{
    using enum status;
    using All = EveryObject;
    return {
        {"open", [](All& all) { return all.nic->open(); }, {create_failed, create_failed, no_context}},
        {"event queue", [](All& all) { return all.nic->query_eqn(all.eqn); }, {query_failed}},
        {"direct key",
         [](All& all) {
             return all.nic->create_direct_mkey(all.memory.data(), all.memory.size(), MKEY_NONE,
                                                all.direct_key);
         },
         {umem_failed}},
        {"zero-based key",
         [](All& all) {
             return all.nic->create_direct_mkey(all.memory.data(), all.memory.size(), MKEY_ZERO_BASED,
                                                all.zero_based_key);
         },
         {umem_failed}},
        {"reserved key",
         [](All& all) { return all.nic->create_reserved_mkey(all.memory.data(), 8, all.reserved_key); }},
        {"reference key",
         [](All& all) {
             // Bytes 4096 to 69,631 of the memory, inside the range of direct_key, which must
             // exist first. The key takes its parent's number, so no driver call is expected.
             return all.nic->create_ref_mkey(all.direct_key.get(), &all.memory[4096], 65536,
                                             all.reference_key);
         }},
        {"pattern key",
         [](All& all) {
             // Each block takes 100 bytes from the reference key, moving on by 128, and 28 from
             // the reserved key, which stays in place with its step of 0: 100 + 28 = 128. The last
             // of the 512 blocks ends at 511 * 128 + 100 = 65,508, within the 65,536 bytes of the
             // reference key.
             const pattern_mkey_attr entries[] = {{all.reference_key.get(), 128, 100},
                                                  {all.reserved_key.get(), 0, 28}};
             // Stored before create(), so that a key whose creation fails is still released with
             // the other members.
             all.pattern_key =
                 std::make_unique<pattern_mkey>(*all.nic, all.memory.data(), MKEY_NONE, 512, entries);
             return all.pattern_key->create();
         },
         {create_failed}},
        {"completion queue",
         [](All& all) {
             return all.nic->create_cq({.cqe_num = 1024, .eq_num = all.eqn, .use_set = 3}, all.completions);
         },
         {uar_failed, umem_failed, umem_failed, create_failed}},
        {"completion channel",
         [](All& all) {
             all.channel = std::make_unique<comp_channel>(*all.nic);
             return all.channel->bind(*all.completions);
         },
         {no_context, no_device}},
        {"event wait",
         [](All& all) {
             event_request request{&all.overlapped};
             return all.channel->wait_event(*all.completions, request);
         },
         {no_context}},
        {"TIS",
         [](All& all) {
             all.sender = std::make_unique<tis>(all.nic->get_ctx());
             return all.sender->create(
                 {.flags = TIS_ATTR_TRANSPORT_DOMAIN, .transport_domain = all.nic->get_td()});
         },
         {create_failed, query_failed}},
        {"send queue",
         [](All& all) {
             const pacing_attr rate[] = {
                 {.sustained_rate = 100'000, .burst_size = 1200, .packet_size = 1200}};
             return all.nic->create_pp_sq({rate, all.sender->get_tisn(), id_of(*all.completions), 256, 64},
                                          all.send_queue);
         },
         {umem_failed, umem_failed, create_failed, create_failed}},
        {"send queue to ready",
         [](All& all) { return all.send_queue->modify_state(queue_state::ready); },
         {modify_failed, query_failed}},
        {"new rate",
         [](All& all) {
             const pacing_attr rate[] = {
                 {.sustained_rate = 200'000, .burst_size = 1200, .packet_size = 1200}};
             return all.send_queue->change_pacing(rate);
         },
         {create_failed, modify_failed}},
        {"striding queue",
         [](All& all) {
             return all.nic->create_striding_rq({.stride_size = 2048,
                                                 .stride_num = 512,
                                                 .cqn = id_of(*all.completions),
                                                 .wqe_num = 4,
                                                 .wqe_size = 32},
                                                all.striding_queue);
         },
         {umem_failed, umem_failed, create_failed}},
        {"striding queue to ready",
         [](All& all) { return all.striding_queue->modify_state(queue_state::ready); },
         {modify_failed, query_failed}},
        {"placement queue",
         [](All& all) {
             // 512 strides of 2048 bytes are exactly the 1,048,576 bytes of `memory`, which the
             // zero-based key covers as a whole.
             const rq_attr attr{.stride_size = 2048, .stride_num = 512, .cqn = id_of(*all.completions)};
             all.placement_queue = std::make_unique<ibq_rq>(*all.nic, attr, 0, id_of(*all.zero_based_key));
             return all.placement_queue->create();
         },
         {create_failed}},
        {"placement queue to ready",
         [](All& all) { return all.placement_queue->modify_state(queue_state::ready); },
         {modify_failed, query_failed}},
        {"TIR",
         [](All& all) {
             all.receiver = std::make_unique<tir>(all.nic->get_ctx());
             return all.receiver->create({.flags = TIR_ATTR_INLINE_RQN | TIR_ATTR_TRANSPORT_DOMAIN,
                                          .inline_rqn = id_of(*all.striding_queue),
                                          .transport_domain = all.nic->get_td()});
         },
         {create_failed, query_failed}},
        {"parse-graph node",
         [](All& all) {
             const status ret = all.nic->create_parser_graph_node(
                 {.header_length_base_value = 12,
                  .samples = {{.enabled = true}},
                  .in_arcs = {{.compare_condition_value = 5004,
                               .arc_parse_graph_node = PARSE_GRAPH_ARC_UDP}}},
                 all.node);
             // The query is skipped when creation fails, so that the first failure is the one
             // reported. It has to run before the group and the rule, which read sample ids from
             // the node.
             return ret == ok ? all.node->query() : ret;
         },
         {create_failed, query_failed}},
        {"table",
         [](All& all) {
             // Nothing but the table keeps its miss table.
             flow_table_attr attr{.flags = FLOW_TABLE_REFORMAT,
                                  .log_size = 2,
                                  .level = 65,
                                  .def_miss_action = flow_table_miss_action::forward};
             // The miss table is at level 66, one past the 65 of the table that forwards to it.
             // The two driver calls of this step come from the create() calls below, and the miss
             // table goes first so that it exists when the other one is created.
             EXPECT_OK(all.nic->create_flow_table({.level = 66}, attr.table_miss));
             EXPECT_OK(all.nic->create_flow_table(attr, all.table));
             const status ret = attr.table_miss->create();
             return ret == ok ? all.table->create() : ret;
         },
         {create_failed, create_failed}},
        {"table query",
         [](All& all) {
             flow_table_attr attr;
             return all.table->query(attr);
         },
         {query_failed}},
        {"group",
         [](All& all) {
             std::vector<uint32_t> samples;
             all.node->get_sample_ids(samples);
             // Entries 0 to 3 are all that a table of log_size 2 has. at(0) throws if the node has
             // no sample id to give.
             EXPECT_OK(all.table->add_flow_group(
                 {0, 3, MATCH_PROGRAMMABLE_FIELDS, {.programmable_fields = {{0xffff, samples.at(0)}}}},
                 all.group));
             return all.group.lock()->create();
         },
         {create_failed}},
        {"rule",
         [](All& all) {
             // Nothing but the rule keeps its actions.
             const flow_action_factory& make = all.nic->get_flow_action_factory();
             flow_rule_attr attr{
                 .actions = {make.create_flow_action_reformat({.data_size = 8, .data = all.memory.data()}),
                             all.set_register(), make.create_flow_action_tag(9),
                             make.create_flow_action_reparse(),
                             make.create_flow_action_fwd({all.receiver.get()})}};
             std::vector<uint32_t> samples;
             all.node->get_sample_ids(samples);
             // The id has to be the one in the group's criteria, where the mask for it is 0xffff.
             attr.match_value.programmable_fields = {{1, samples.at(0)}};
             std::weak_ptr<flow_rule_ex> rule;
             EXPECT_OK(all.group.lock()->add_flow_rule(attr, rule));
             return rule.lock()->create();
         },
         {not_applied, create_failed, create_failed}},
        {"root group",
         [](All& all) {
             EXPECT_OK(all.nic->get_root_flow_table()->add_flow_group(
                 {0, 0, MATCH_OUTER_HEADERS, {.ethertype = 0xffff}}, all.root_group));
             return all.root_group.lock()->create();
         }},
        {"rule of the root group",
         [](All& all) {
             const auto forward =
                 all.nic->get_flow_action_factory().create_flow_action_fwd({all.table.get()});
             EXPECT_OK(all.root_group.lock()->add_flow_rule(
                 {3, {.ethertype = 0xaefe}, 0, {all.set_register(), forward}}, all.root_group_rule));
             return all.root_group_rule.lock()->create();
         },
         {create_failed, create_failed}},
        {"simple rule",
         [](All& all) {
             all.simple_rule =
                 std::make_unique<flow_rule>(all.nic->get_ctx(), 3, flow_rule_match{.dst_port = 0xffff},
                                             flow_rule_match{.dst_port = 5004});
             // The destination is added before apply(), which makes the step's one driver call.
             // simple_rule is declared last, so it is destroyed before the TIR it points to.
             EXPECT_OK(all.simple_rule->add_dest_tir(*all.receiver));
             return all.simple_rule->apply();
         },
         {create_failed}},
        {"send queue to reset",
         [](All& all) { return all.send_queue->modify_state(queue_state::reset); },
         {modify_failed, query_failed}},
        {"unbind", [](All& all) { return all.channel->unbind(*all.completions); }},
    };
}

} // namespace qlam
