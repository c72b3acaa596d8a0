// Flow tables, groups, rules and actions.
#include "control_plane/fixture.h"

namespace qlam {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using Actions = std::vector<std::shared_ptr<flow_action>>;

class Steering : public OpenAdapterTest {
protected:
    // Creates the table in the adapter too, not just the object that describes it, so a caller can
    // add groups at once.
    std::shared_ptr<flow_table> make_table(const flow_table_attr& attr)
    {
        std::shared_ptr<flow_table> table;
        EXPECT_OK(nic->create_flow_table(attr, table));
        EXPECT_OK(table->create());
        return table;
    }

    /// A group that matches on the EtherType.
    static std::shared_ptr<flow_group> make_group(flow_table& table)
    {
        // The table owns the group and hands out a weak reference. The pointer returned here is a
        // second owner, which keeps the group alive for the caller.
        std::weak_ptr<flow_group> group;
        EXPECT_OK(table.add_flow_group({2, 7, 0x01, {.ethertype = 0xffff}}, group));
        EXPECT_OK(group.lock()->create());
        return group.lock();
    }

    /// Creates a rule and removes it again.
    static status try_rule(flow_group& group, Actions actions)
    {
        std::weak_ptr<flow_rule_ex> rule;
        EXPECT_OK(group.add_flow_rule({3, {.ethertype = 0xaefe}, 5, std::move(actions)}, rule));
        const status ret = rule.lock()->create();
        EXPECT_OK(group.remove_flow_rule(rule));
        return ret;
    }

    const flow_action_factory& make() const { return nic->get_flow_action_factory(); }

    std::shared_ptr<flow_action> set_and_copy() const
    {
        return make().create_flow_action_modify(
            {.actions = {{.type = modify_action_type::set, .field = 0x0c, .length = 16, .data = 0x138c},
                         {.type = modify_action_type::copy,
                          .field = 0x51,
                          .offset = 4,
                          .length = 8,
                          .dst_field = 0x52,
                          .dst_offset = 16}}});
    }

    // The size must stay within the seven letters of the literal. The callers here use 7 and 4.
    std::shared_ptr<flow_action> insert(uint16_t size) const
    {
        return make().create_flow_action_reformat(
            {.start_header = reformat_anchor::udp_start, .offset = 18, .data_size = size, .data = "abcdefg"});
    }
};

using FlowTable = Steering;
using FlowGroup = Steering;
using FlowAction = Steering;
using FlowRule = Steering;
using SimpleRule = Steering;

// The attributes are packed into 0xc1410004: the flags 3 in the top two bits, then 1 for forward,
// the level 0x41 and the log size 4. The miss table has level 0x42 because it must lie above the
// table that points to it.
TEST_F(FlowTable, IsCreatedAndReadBackWithItsMissTable)
{
    const auto miss = make_table({.level = 0x42});
    const auto table =
        make_table({3, miss, 4, 0x41, flow_table_type::receive, 0, flow_table_miss_action::forward});
    // make_table has created the table already. A repeated create succeeds without making another
    // object, so the count below is 2, the table and its miss table.
    EXPECT_OK(table->create());
    EXPECT_TRUE(is_buffer(last_created(), 64, {{0, 0x09300000}, {0x18, 0xc1410004}, {0x1c, id_of(*miss)}}));
    EXPECT_EQ(driver.live_objects(nibx::Kind::flow_table), 2U);

    flow_table_attr read;
    EXPECT_OK(table->query(read));
    EXPECT_TRUE(is_buffer(last("nibx_cmd"), 64, {{0, 0x09320000}, {0x14, id_of(*table)}}));
    EXPECT_THAT(read, testing::FieldsAre(3U, miss, 4, 0x41, flow_table_type::receive, 0U,
                                         flow_table_miss_action::forward));
}

TEST_F(FlowTable, MustFitTheCapabilities)
{
    // The value sets the limits that are tried below: 0x0a allows a log size of 10, and 0x50 is
    // the highest level. The adapter is opened anew so that it works with the changed capability.
    driver.set_capability(nibx::CapabilityType::flow_table, {0x44}, 0x0a00'0050);
    nic.reset();
    ASSERT_OK(open_first_adapter(nic));

    std::shared_ptr<flow_table> table;
    EXPECT_OK(nic->create_flow_table({.log_size = 10, .level = 0x50}, table));
    EXPECT_EQ(nic->create_flow_table({.log_size = 11, .level = 0x50}, table), status::invalid_param);
    EXPECT_EQ(nic->create_flow_table({.log_size = 10, .level = 0x51}, table), status::invalid_param);
    EXPECT_EQ(nic->create_flow_table({.level = 1, .type = flow_table_type::transmit}, table),
              status::not_supported);
    EXPECT_EQ(nic->create_flow_table({.level = 0, .type = flow_table_type::transmit}, table),
              status::invalid_param);

    // The table is let go before the adapter that made it is closed.
    table.reset();
    nic.reset();
    driver.set_capability(nibx::CapabilityType::flow_table, {0x40, 31, 31}, 0);
    ASSERT_OK(open_first_adapter(nic));
    EXPECT_EQ(nic->create_flow_table({.level = 1}, table), status::create_failed);
}

TEST_F(FlowTable, MissesOnlyToACreatedTableOfAHigherLevel)
{
    std::shared_ptr<flow_table> not_created;
    ASSERT_OK(nic->create_flow_table({.level = 9}, not_created));
    // Each candidate fails for one reason: the first has the same level 5, the second has level 9
    // but was not created, the third is the root table, which is refused although its level is 64,
    // and the last is empty. The mistake is reported by create, not when the table object is made.
    for (const auto& miss : {make_table({.level = 5}), not_created, nic->get_root_flow_table(), {}}) {
        std::shared_ptr<flow_table> table;
        ASSERT_OK(nic->create_flow_table(
            {.table_miss = miss, .level = 5, .def_miss_action = flow_table_miss_action::forward}, table));
        EXPECT_EQ(table->create(), status::invalid_param);
    }
    // The single command belongs to the level 5 table that was made as a candidate. None of the
    // four refused tables reached the driver.
    EXPECT_THAT(take("nibx_obj_create"), SizeIs(1));
}

// The root table exists without being created, so its level 64 and log size 16 are answered
// without asking the driver. The query also overwrites the flags 3 that were passed in with 0.
TEST_F(FlowTable, TheRootTableIsOneAndNeedsNoCommand)
{
    const auto root = nic->get_root_flow_table();
    EXPECT_EQ(root, nic->get_root_flow_table());
    uint8_t level = 0;
    flow_table_attr read{.flags = 3};
    EXPECT_OK(root->get_level(level));
    EXPECT_OK(root->query(read));
    EXPECT_EQ(std::tuple(level, read.level, read.log_size, read.flags), std::tuple(64, 64, 16, 0U));
    // make_group has created the group once. A second create fails with create_failed here, where
    // a group in an ordinary table answers no_memory.
    EXPECT_EQ(make_group(*root)->create(), status::create_failed);
    EXPECT_THAT(driver.take_calls(), IsEmpty());
}

TEST_F(FlowTable, RootRulesAreRemovedBeforeTheAdapterClosesItsContext)
{
    // The destination lives in a context of its own, so that it can outlive this adapter.
    provider* source = nullptr;
    std::unique_ptr<adapter> other;
    ASSERT_OK(provider::acquire(source));
    ASSERT_OK(source->open_adapter_by_id(nic->get_device()->get_id(), other));
    std::shared_ptr<flow_table> destination;
    // Level 65 lies just above the root table's 64, so a root rule can forward to this table.
    ASSERT_OK(other->create_flow_table({.level = 65}, destination));
    ASSERT_OK(destination->create());

    std::weak_ptr<flow_rule_ex> rule;
    // The forward action takes a plain pointer, so the destination has to be kept alive by the
    // test for as long as the rule exists.
    ASSERT_OK(make_group(*nic->get_root_flow_table())
                  ->add_flow_rule({.actions = {make().create_flow_action_fwd({destination.get()})}}, rule));
    ASSERT_OK(rule.lock()->create());
    driver.take_calls();

    // The rule is held by the root table, not by the test, so closing the adapter has to remove
    // it. The first call must be the removal and the last the closing, because a rule cannot be
    // deleted through a closed context.
    nic.reset();
    const auto calls = driver.take_calls();
    EXPECT_EQ(calls.front().name, "nibx_fs_rule_del");
    EXPECT_EQ(calls.back().name, "nibx_close_device");
}

TEST_F(FlowGroup, CarriesItsCriteriaAsTheMask)
{
    // A log size of 3 gives eight entries, 0 to 7, which leaves room for the group's range 2 to 7
    // and for the rule at 5.
    const auto table = make_table({.log_size = 3, .level = 65});
    const auto group = make_group(*table);
    // The match block starts at 0x40 in this command, so the EtherType mask lands at 0x44, offset
    // 4 in the block. The same offset holds the EtherType value in rules.
    EXPECT_TRUE(is_buffer(
        last_created(), 1024,
        {{0, 0x09330000}, {0x14, id_of(*table)}, {0x1c, 2}, {0x24, 7}, {0x3c, 0x01}, {0x44, 0xffff}}));
    EXPECT_EQ(group->create(), status::no_memory);
}

// A group can be added only to a created table, and a rule only to a created group. A child names
// its parent's number in its own command, and that number does not exist before the parent is
// created.
TEST_F(FlowGroup, EachLevelMustBeCreatedBeforeTheNextIsAdded)
{
    std::shared_ptr<flow_table> table;
    std::weak_ptr<flow_group> group;
    std::weak_ptr<flow_rule_ex> rule;
    ASSERT_OK(nic->create_flow_table({.level = 65}, table));
    EXPECT_THAT(
        traces_of(errors_only, [&] { EXPECT_EQ(table->add_flow_group({}, group), status::not_applied); }),
        ElementsAre("[    ERROR ] Flow table HW object was not created",
                    "[    ERROR ] Failed to create Flow Group, bad status -14"));

    ASSERT_OK(table->create());
    ASSERT_OK(table->add_flow_group({}, group));
    EXPECT_EQ(group.lock()->add_flow_rule({}, rule), status::not_applied);
    ASSERT_OK(group.lock()->create());
    ASSERT_OK(group.lock()->add_flow_rule({}, rule));
    EXPECT_OK(group.lock()->remove_flow_rule(rule));
    // The group held the rule's one lasting reference, so removal destroys it. The weak reference
    // is then empty, and removing it a second time is an invalid parameter, not a crash.
    EXPECT_TRUE(rule.expired());
    EXPECT_EQ(group.lock()->remove_flow_rule(rule), status::invalid_param);
}

TEST_F(FlowAction, AnInsertCarriesItsBytes)
{
    const auto action = insert(7);
    // The word 0x0f090007 holds the type 0xf, the anchor 9 and the size 7. The offset 18 is the
    // 0x12 in the next word, and the letters start right behind it at 0x22 with 0x61 for a. They
    // end at 0x29, and the command is padded to a multiple of four, 44 bytes.
    EXPECT_TRUE(is_buffer(
        last_created(), 44,
        {{0, 0x093d0000}, {0x1c, 0x0f090007}, {0x20, 0x12006162}, {0x24, 0x63646566}, {0x28, 0x67000000}}));

    uint32_t id = 0;
    const auto traces = traces_of(errors_only, [&] {
        // The factory reports the missing data in the trace and still returns an object. A caller
        // learns of the failure when it asks for the number and gets not_applied.
        EXPECT_EQ(make().create_flow_action_reformat({.data_size = 4})->get_id(id), status::not_applied);
    });
    EXPECT_THAT(traces, ElementsAre("[    ERROR ] Flow action reformat insert, no data provided",
                                    "[    ERROR ] Flow action reformat from type 0xf faile with error -8",
                                    "[    ERROR ] Flow Action reformat was not applied"));
}

// A modify action has no adapter object when it is made, so get_id fails at first. The first rule
// creates the object and the second reuses it, which gives three creations: one modify object and
// two rules.
TEST_F(FlowAction, AModifyIsCreatedForItsFirstRuleAndSharedByTheNext)
{
    const Receiver receiver = make_receiver();
    const auto table = make_table({.log_size = 3, .level = 65});
    const auto group = make_group(*table);
    const Actions actions{set_and_copy(), make().create_flow_action_fwd({receiver.entrance.get()})};
    uint32_t id = 0;
    EXPECT_EQ(actions[0]->get_id(id), status::not_applied);
    driver.take_calls();

    EXPECT_OK(try_rule(*group, actions));
    EXPECT_OK(try_rule(*group, actions));
    const auto commands = take("nibx_obj_create");
    ASSERT_THAT(commands, SizeIs(3));
    // The set action is 0x100c0010, type 1, field 0x00c and length 16, followed by its data. The
    // copy is 0x30510408, type 3, field 0x051, offset 4 and length 8, followed by the destination
    // field 0x052 with offset 0x10.
    EXPECT_TRUE(is_buffer(commands[0], 32,
                          {{0, 0x09400000},
                           {0x0c, 2},
                           {0x10, 0x100c0010},
                           {0x14, 0x138c},
                           {0x18, 0x30510408},
                           {0x1c, 0x00521000}}));

    // An unknown type is accepted when the action is made and is refused when the rule needs it.
    // The valid forward action beside it makes sure that the modify is what fails.
    const auto unknown = make().create_flow_action_modify({.actions = {{.type = modify_action_type{2}}}});
    EXPECT_EQ(try_rule(*group, {unknown, actions[1]}), status::not_supported);
}

TEST_F(FlowRule, AnEntryCarriesItsValueAndEveryAction)
{
    const Receiver receiver = make_receiver();
    const auto next = make_table({.level = 66});
    const auto table = make_table({.flags = 1, .log_size = 3, .level = 65});
    const auto group = make_group(*table);
    const Actions actions{set_and_copy(), insert(4), make().create_flow_action_tag(0xff123456),
                          make().create_flow_action_reparse(),
                          make().create_flow_action_fwd({receiver.entrance.get(), next.get()})};

    EXPECT_OK(try_rule(*group, actions));
    // The fields have fixed places whatever the order of the actions: the insert's number is at
    // 0x58 and the modify's at 0x5c, although the modify came first. The tag is cut to 24 bits.
    // Destinations start at 0x340, eight bytes each, with 2 in the top byte for a TIR and 1 for a
    // table, so two of them end at 0x350.
    EXPECT_TRUE(is_buffer(last_created(), 0x350,
                          {{0x000, 0x09360000},
                           {0x014, id_of(*table)},
                           {0x020, 5},
                           {0x044, id_of(*group)},
                           {0x048, 0x123456},
                           {0x04c, 0x8054},
                           {0x050, 2},
                           {0x058, id_of(*actions[1])},
                           {0x05c, id_of(*actions[0])},
                           {0x084, 0xaefe},
                           {0x340, 0x02000000 | id_of(*receiver.entrance)},
                           {0x348, 0x01000000 | id_of(*next)}}));
    EXPECT_EQ(driver.live_objects(nibx::Kind::flow_rule), 0U);
}

// A root rule holds both sides of the match, with the mask from 0 and the value from 0x200. The
// first destination sits at 0x400 and further ones follow from 0x430 in steps of eight bytes, so
// three of them make 0x440, or 1088 bytes.
TEST_F(FlowRule, ARootRuleCarriesMaskValueAndAModifyContextOfItsOwn)
{
    const Receiver receiver = make_receiver();
    const auto first = make_table({.level = 65});
    const auto second = make_table({.level = 66});
    const auto group = make_group(*nic->get_root_flow_table());

    EXPECT_OK(try_rule(
        *group, {set_and_copy(), make().create_flow_action_tag(0xff123456),
                 make().create_flow_action_fwd({first.get(), second.get(), receiver.entrance.get()})}));
    EXPECT_TRUE(is_buffer(last("nibx_fs_rule_add"), 1088,
                          {{0x004, 0xffff},
                           {0x204, 0xaefe},
                           {0x400, 0x01000000 | id_of(*first)},
                           {0x408, 0x03400201},
                           {0x40c, 0x123456},
                           {0x410, some_id},
                           {0x430, 0x01000000 | id_of(*second)},
                           {0x438, 0x02000000 | id_of(*receiver.entrance)}}));
    // No modify object is left once the rule is gone, unlike in an ordinary table, where the
    // action keeps one for the next rule.
    EXPECT_EQ(driver.live_objects(nibx::Kind::modify_header), 0U);
}

TEST_F(FlowRule, IsNotSentWithActionsThatItCannotCarry)
{
    const auto table = make_table({.level = 65});
    const auto group = make_group(*nic->get_root_flow_table());
    const auto forward = make().create_flow_action_fwd({table.get()});
    // Apart from its one mistake each list is valid, so the expected message can have a single
    // cause. The valid forward action goes to a table above the root table.
    const struct {
        Actions actions;
        status answer;
        std::string text;
    } cases[] = {
        {{}, status::invalid_param, "No Flow Actions were added to Flow Rule"},
        {{make().create_flow_action_tag(1)},
         status::invalid_param,
         "Flow Rule must have Flow Action forward to destination"},
        {{forward, forward},
         status::invalid_param,
         "Flow Action placement failure, could be caused by multiple actions from the same type"},
        {{forward, nullptr}, status::invalid_param, "Flow Actions are not valid"},
        {{forward, insert(4)}, status::not_supported, "Flow Action reformat is not supported on root table"},
        {{forward, make().create_flow_action_reparse()},
         status::not_supported,
         "Flow Action reparse is not supported on root table"},
        {{make().create_flow_action_fwd({nic->get_root_flow_table().get()})},
         status::create_failed,
         "Forwardable Object, failed to get destination handle"},
    };
    for (const auto& each : cases) {
        EXPECT_THAT(traces_of(errors_only, [&] { EXPECT_EQ(try_rule(*group, each.actions), each.answer); }),
                    Contains("[    ERROR ] " + each.text));
    }
    EXPECT_EQ(try_rule(*group, {make().create_flow_action_fwd({})}), status::create_failed);
    // All the mistakes are found before the driver is asked to add a rule.
    EXPECT_THAT(take("nibx_fs_rule_add"), IsEmpty());
}

TEST_F(FlowRule, ThatOutlivesItsTableIsNotSent)
{
    const Receiver receiver = make_receiver();
    auto table = make_table({.log_size = 3, .level = 65});
    std::weak_ptr<flow_rule_ex> added;
    ASSERT_OK(make_group(*table)->add_flow_rule(
        {.actions = {make().create_flow_action_fwd({receiver.entrance.get()})}}, added));
    const auto rule = added.lock();
    // Drops the last owner of the table and with it the group. The rule lives on through the
    // pointer locked above and must notice that its parent is gone instead of using it.
    table.reset();
    EXPECT_EQ(rule->create(), status::not_applied);
}

// Most fields depend on the mask, but not all. The second case sends the EtherType, protocol and
// port of the value without masks for them, and leaves the IPv4 address out because the EtherType
// is not masked. The VLAN mask 0xffff is cut to 12 bits. An IPv4 address in the wide fields is
// stored last byte first, so {0, 100, 51, 198} becomes 0xc6336400, while IPv6 bytes keep their
// order.
TEST_F(SimpleRule, MatchesWhatItsMaskSelectsButNeverTheIpVersion)
{
    const Receiver receiver = make_receiver();
    const flow_rule_match ipv4_mask{
        .ethertype = 0xffff, .dst_ip = 0xffffffff, .dst_port = 0xffff, .protocol = 0xff, .ip_version = 0xf};
    const flow_rule_match ipv4{.dst_mac = {1, 2, 3, 4, 5, 6},
                               .ethertype = 0x0800,
                               .vlan_id = 0x123,
                               .dst_ip = 0xef010203,
                               .dst_port = 0x138c,
                               .protocol = 17,
                               .ip_version = 4};
    const struct {
        const char* name;
        flow_rule_match mask;
        flow_rule_match value;
        Words match;
    } cases[] = {
        {"UDP over IPv4",
         ipv4_mask,
         ipv4,
         {{0x004, 0xffff},
          {0x010, 0xff000000},
          {0x01c, 0xffff},
          {0x03c, 0xffffffff},
          {0x204, 0x0800},
          {0x210, 0x11000000},
          {0x21c, 0x138c},
          {0x23c, 0xef010203}}},
        {"MAC and VLAN, and no address without the EtherType",
         {.dst_mac = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
          .vlan_id = 0xffff,
          .dst_ip = 0xffffffff,
          .ip_version = 0xf},
         ipv4,
         {{0x008, 0xffffffff},
          {0x00c, 0xffff0fff},
          {0x010, 0x8000},
          {0x204, 0x0800},
          {0x208, 0x01020304},
          {0x20c, 0x05060123},
          {0x210, 0x11008000},
          {0x21c, 0x138c}}},
        {"IPv4 in the wide fields",
         {.ethertype = 0xffff, .ip_version = 0xf, .src_ipv6 = {0, 0xff, 0xff, 0xff}},
         {.ethertype = 0x0800, .dst_ip = 9, .ip_version = 4, .src_ipv6 = {0, 100, 51, 198}},
         {{0x004, 0xffff}, {0x02c, 0xffffff00}, {0x204, 0x0800}, {0x22c, 0xc6336400}}},
        {"TCP over IPv6",
         {.ethertype = 0xffff, .src_port = 0xffff, .ip_version = 0xf, .dst_ipv6 = {0xff, 0xff}},
         {.ethertype = 0x86dd,
          .src_port = 80,
          .protocol = 6,
          .ip_version = 6,
          .dst_ipv6 = {0xff, 0x0e},
          .src_ipv6 = {0x20, 0x01}},
         {{0x004, 0xffff},
          {0x014, 0xffff0000},
          {0x030, 0xffff0000},
          {0x204, 0x86dd},
          {0x210, 0x06000000},
          {0x214, 0x00500000},
          {0x220, 0x20010000},
          {0x230, 0xff0e0000}}},
    };
    // The software adapter does not steer by all of these.
    fail_every("nibx_fs_rule_add");
    for (const auto& each : cases) {
        flow_rule rule{nic->get_ctx(), 3, each.mask, each.value};
        EXPECT_OK(rule.add_dest_tir(*receiver.entrance));
        EXPECT_OK(rule.set_flow_id(0xfffff));
        // The flow id has 20 bits, so 0xfffff is the largest. A refused value must leave the
        // earlier one in place, as the word at 0x40c shows.
        EXPECT_EQ(rule.set_flow_id(0x100000), status::out_of_range);
        EXPECT_EQ(rule.apply(), status::create_failed);

        // Adds what all the cases share: the TIR as destination, the priority 3 in the top byte at
        // 0x408, and the flow id. With a single destination nothing follows 0x430, so the buffer
        // is 1072 bytes.
        Words buffer = each.match;
        buffer.insert(
            {{0x400, 0x02000000 | id_of(*receiver.entrance)}, {0x408, 0x03000001}, {0x40c, 0xfffff}});
        EXPECT_TRUE(is_buffer(last("nibx_fs_rule_add"), 1072, buffer)) << each.name;
    }
}

// A missing context is reported as no_context and a missing destination as not_applied, so apply
// can be tried again on the same rule once a TIR is added.
TEST_F(SimpleRule, NeedsATirAndCanLeaveTheTableAheadOfIt)
{
    EXPECT_EQ(flow_rule(nullptr, 3, {}, {}).apply(), status::no_context);
    flow_rule rule{nic->get_ctx(), 3, {}, {}};
    EXPECT_EQ(rule.apply(), status::not_applied);

    const Receiver receiver = make_receiver();
    EXPECT_OK(rule.add_dest_tir(*receiver.entrance));
    EXPECT_OK(rule.apply());
    EXPECT_EQ(driver.live_objects(nibx::Kind::root_rule), 1U);
    // The receiver is declared after the rule and is therefore destroyed first. Revoking takes the
    // rule out of the adapter while its TIR still exists, and the rule object itself stays.
    rule.revoke();
    EXPECT_EQ(driver.live_objects(nibx::Kind::root_rule), 0U);
}

} // namespace
} // namespace qlam
