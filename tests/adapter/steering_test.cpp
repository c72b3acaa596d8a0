#include "receive_fixture.h"

namespace nibx::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

using Steering = ReceiveTest;

constexpr uint32_t behind_udp_port_9 = 0x050009;
constexpr uint32_t behind_a_node = 0x1F0000;

Match sampled(uint32_t id, uint32_t mask, uint32_t value = 0)
{
    return {{0x140, mask, value}, {0x144, id, id}};
}

TEST_F(Steering, ComparesEachOuterFieldUnderItsMask)
{
    struct Case {
        const char* name;
        Compared word;
        bool matches_untagged = true;
    };
    const Case cases[] = {
        {"source MAC", {0x00, 0xFFFFFFFF, 0x02000000}},
        {"its end, and the type behind any tag", {0x04, 0xFFFFFFFF, 0x00010800}},
        {"destination MAC", {0x08, 0xFFFFFFFF, 0x02000000}},
        {"its end, and the VLAN id", {0x0C, 0xFFFF0FFF, 0x00020064}, false},
        {"protocol and version", {0x10, 0xFF001E00, 0x11000800}},
        {"tag", {0x10, 0x00008000, 0x00008000}, false},
        {"ports", {0x1C, 0xFFFFFFFF, 0x03E807D0}},
        {"source network, with value bits outside the mask", {0x2C, 0xFFFFFF00, 0xC00002FF}},
        {"destination", {0x3C, 0xFFFFFFFF, 0xC0000202}},
    };
    Queue& queue = striding_queue();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Compared other = each.word;
        other.value ^= other.mask & (0 - other.mask);
        nibx_rule* right = root_rule({each.word}, {.to = {queue.destination}, .tag = 1});
        nibx_rule* wrong = root_rule({other}, {.to = {queue.destination}, .tag = 2});

        adapter.inject(summed_frame({}, 2000, true));
        EXPECT_THAT(queue.tags(), ElementsAre(1));
        nibx_fs_rule_del(wrong);
        adapter.inject(summed_frame({}));
        EXPECT_EQ(queue.tags().size(), each.matches_untagged ? 1u : 0u);
        nibx_fs_rule_del(right);
    }
}

TEST_F(Steering, GivesEveryRootRuleOfTheBestPriorityTheFrameAsItArrived)
{
    Queue& plain = striding_queue();
    Queue& rewritten = striding_queue();
    const uint32_t set_port = made(modify_header_command({0x100C0010, 0x0909})).number;
    const Match to_address{{0x3C, 0xFFFFFFFF, 0xC0000202}};
    root_rule({}, {.to = {plain.destination}, .tag = 9}, 4);
    root_rule(to_port(2000), {.to = {plain.destination}, .tag = 8}, 4);
    nibx_rule* const best[] = {
        root_rule(to_port(2000), {.to = {rewritten.destination}, .tag = 1, .modify = set_port}),
        root_rule(to_port(2000), {.to = {plain.destination}, .tag = 2}),
        root_rule(to_address, {.to = {plain.destination, plain.destination}, .tag = 3}),
    };

    const Bytes frame = summed_frame({1, 2, 3});
    adapter.inject(frame);
    EXPECT_THAT(plain.tags(), UnorderedElementsAre(2, 3, 3));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(plain.bytes(i * stride, frame.size()), frame);
    EXPECT_THAT(rewritten.tags(), ElementsAre(1));
    EXPECT_EQ(rewritten.bytes(36, 2), (Bytes{9, 9}));

    for (nibx_rule* rule : best)
        nibx_fs_rule_del(rule);
    adapter.inject(frame);
    EXPECT_THAT(plain.tags(), UnorderedElementsAre(8, 9));
}

TEST_F(Steering, KeepsAThousandRulesApartAsTheyComeAndGo)
{
    Queue& queue = striding_queue();
    std::vector<nibx_rule*> rules;
    for (uint16_t port = 1; port <= 1000; ++port)
        rules.push_back(root_rule(to_port(port), {.to = {queue.destination}, .tag = port}));
    std::vector<uint32_t> remaining;
    for (uint32_t port = 1; port <= 1000; ++port) {
        if (port % 4 == 0)
            nibx_fs_rule_del(rules[port - 1]);
        else
            remaining.push_back(port);
    }

    for (uint16_t port = 1; port <= 1000; ++port)
        adapter.inject(summed_frame({}, port));
    EXPECT_EQ(queue.tags(), remaining);
    EXPECT_EQ(adapter.drops(Drop::no_rule), 250u);
}

TEST_F(Steering, TakesTheLowestEntryOfATableThatMatchesAndOtherwiseItsMissTable)
{
    Queue& queue = striding_queue();
    const Created last_resort = made(table_command(2));
    const Created table = made(table_command(1, last_resort.number));
    const auto add = [&](const Created& in, const Created& group, uint32_t entry, const Match& match) {
        return made(rule_command(in, group, entry, match, {.to = {queue.destination}, .tag = entry}));
    };
    const Match odd_port{{0x1C, 1, 1}};
    add(table, made(group_command(table, 8, 15, odd_port)), 8, odd_port);
    const Created exact = made(group_command(table, 0, 7, to_port(0)));
    add(table, exact, 5, to_port(2001));
    const Created lowest = add(table, exact, 4, to_port(2001));
    add(last_resort, made(group_command(last_resort, 0, 0, to_port(0))), 0, to_port(2002));
    root_rule({}, {.to = {to_table(table)}, .tag = 77});

    for (const uint16_t port : {2001, 2003, 2002, 2004})
        adapter.inject(summed_frame({}, port));
    EXPECT_THAT(queue.tags(), ElementsAre(4, 8, 77));
    EXPECT_EQ(adapter.drops(Drop::no_rule), 1u);

    EXPECT_EQ(nibx_obj_destroy(lowest.handle), 0);
    adapter.inject(summed_frame({}, 2001));
    EXPECT_THAT(queue.tags(), ElementsAre(5));
}

TEST_F(Steering, SeesARewrittenHeaderOnlyAfterAReparseButARegisterAtOnce)
{
    for (const bool reparse : {false, true}) {
        Queue& queue = striding_queue();
        const Created second = made(table_command(2));
        const Created group = made(group_command(second, 0, 1, {{0x1C, 0xFFFF}, {0xEC, 0xFFFFFFFF}}));
        for (const uint32_t port : {2000, 9})
            made(rule_command(second, group, port % 2, {{0x1C, 0, port}, {0xEC, 0, 0xAAAA7DAA}},
                              {.to = {queue.destination}, .tag = port}));

        // c0 = AAAAAAAA; bits 4 to 11 of the port (07D0) go to bits 8 to 15 of c0; port = 9.
        const Created modify =
            made(modify_header_command({0x10510000, 0xAAAAAAAA, 0x300C0408, 0x00510800, 0x100C0010, 9}));
        const Created first = made(table_command(1));
        made(rule_command(first, made(group_command(first, 0, 0, {})), 0, {},
                          {.to = {to_table(second)}, .modify = modify.number, .reparse = reparse}));
        nibx_rule* root = root_rule({}, {.to = {to_table(first)}});

        adapter.inject(summed_frame({}));
        EXPECT_THAT(queue.tags(), ElementsAre(reparse ? 9 : 2000));
        nibx_fs_rule_del(root);
    }
}

TEST_F(Steering, SamplesBehindAHeaderOfVariableLength)
{
    Queue& queue = striding_queue();
    const Created outer = made(node_command(behind_udp_port_9, 0, {}));
    const Created inner = made(node_command(behind_a_node, outer.number, {0, 2}));
    root_rule(sampled(sample_id(inner, 1), 0xFF0000FF, 0x77000000), {.to = {queue.destination}});
    const auto arrives = [&](const Bytes& payload, uint16_t port = 9) {
        adapter.inject(summed_frame(payload, port));
        return queue.poll().has_value();
    };

    const Bytes plain{0xF0, 1, 1, 1, 1, 1, 0x77, 1, 1, 0};
    EXPECT_TRUE(arrives(plain));
    EXPECT_TRUE(arrives({0xF2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x77, 1, 1, 0}));
    EXPECT_TRUE(arrives({0xF0, 1, 1, 1, 1, 1, 0x77})) << "what is beyond the end reads as zero";
    EXPECT_FALSE(arrives({0xF0, 1, 1, 1, 1, 1, 0x77, 1, 1, 1}));
    EXPECT_FALSE(arrives(plain, 10));

    // A sample that was not taken is not zero: it matches nothing.
    root_rule(sampled(sample_id(inner, 0), 0xFFFFFFFF, 0), {.to = {queue.destination}});
    EXPECT_TRUE(arrives({0xF0, 1, 1, 1, 0}));
    EXPECT_FALSE(arrives({0xF0, 1, 1, 1}));

    // Nor do the rules come to compare the samples of a node that takes the place of theirs.
    EXPECT_EQ(nibx_obj_destroy(outer.handle), 0);
    EXPECT_FALSE(arrives(plain));
    EXPECT_EQ(nibx_obj_destroy(inner.handle), 0);
    made(node_command(behind_udp_port_9, 0, {6, 6}));
    EXPECT_FALSE(arrives(plain));
}

TEST_F(Steering, InsertsAnywhereUpToTheEndOfTheFrame)
{
    const Bytes frame = summed_frame(counting_bytes(150), 2000, true);
    struct Case {
        uint32_t anchor;
        uint32_t offset;
        std::optional<size_t> position;
    };
    for (const Case each :
         {Case{1, 0, 0}, {1, 22, 22}, {9, 8, 46}, {9, 100, 138}, {9, 158, 196}, {9, 159, {}}}) {
        SCOPED_TRACE(each.offset);
        Queue& queue = striding_queue();
        const Created table = made(table_command(1));
        made(
            rule_command(table, made(group_command(table, 0, 0, {})), 0, {},
                         {.to = {queue.destination},
                          .insert = made(insert_command(each.anchor, each.offset, {0xA, 0xB, 0xC})).number}));
        nibx_rule* root = root_rule({}, {.to = {to_table(table)}});
        adapter.inject(frame);
        nibx_fs_rule_del(root);

        if (!each.position) {
            EXPECT_THAT(queue.tags(), IsEmpty());
            EXPECT_EQ(adapter.drops(Drop::malformed), 1u);
            continue;
        }
        Bytes expected = frame;
        expected.insert(expected.begin() + static_cast<ptrdiff_t>(*each.position), {0xA, 0xB, 0xC});
        EXPECT_EQ(queue.bytes(0, queue.poll().value().byte_count), expected);
    }
}

TEST_F(Steering, RefusesWhatHardwareWouldAndKeepsWhatARuleNames)
{
    placement_queue(0, 3);
    const Bytes placing = queue_command;
    Queue& queue = striding_queue();
    const auto with = [](const Bytes& command, size_t byte, uint32_t value) {
        Bytes changed = command;
        set_field(changed, Field{byte}, value);
        return changed;
    };
    const Created node = made(node_command(behind_udp_port_9, 0, {0, 4}));
    const Match by_sample = sampled(sample_id(node, 0), 1);
    const Created next = made(table_command(6));
    const Created table = made(table_command(5));
    const Created group = made(group_command(table, 4, 7, by_sample));
    const Created no_reformat = made(table_command(5).set(0x18, 0x00050004));
    const Created modify = made(modify_header_command({0x10510000, 1}));
    const Created insert = made(insert_command(1, 0, {1}));
    const Action action{
        .to = {queue.destination, to_table(next)}, .modify = modify.number, .insert = insert.number};
    const Created rule = made(rule_command(table, group, 4, by_sample, action));
    const Bytes fifth = rule_command(table, group, 5, by_sample, action);

    struct Case {
        const char* name;
        Bytes command;
        uint8_t status;
    };
    const Case cases[] = {
        {"queue that strips tags", with(queue_command, 32, 0), 2},
        {"queue that starts ready", with(queue_command, 32, 0x10100000), 6},
        {"ring beyond its memory", with(queue_command, 112, 0x50002), 2},
        {"unknown wire protocol", with(placing, 52, 5 << 24), 2},
        {"unknown placement key", with(placing, 60, 0x12345), 3},
        {"TIR without a queue", Words{0x0900, 272}.set(68, transport_domain.number), 3},
        {"root level", table_command(0), 2},
        {"miss table that is not higher", table_command(5, table.number), 2},
        {"group beyond its table", group_command(table, 8, 16, {}), 2},
        {"groups that overlap", group_command(table, 0, 4, {}), 4},
        {"section not enabled", group_command(table, 0, 3, to_port(0)).set(0x3C, 0x28), 2},
        {"unknown field", group_command(table, 0, 3, {{0x40, 1}}), 2},
        {"unknown sample", group_command(table, 0, 3, sampled(7, 1)), 3},
        {"entry outside its group", with(fifth, 0x20, 8), 2},
        {"entry taken", with(fifth, 0x20, 4), 4},
        {"group of another table", with(fifth, 0x14, next.number), 2},
        {"other sample than the mask's", with(fifth, 0x80 + 0x144, sample_id(node, 1)), 2},
        {"loop", with(fifth, 0x340, to_table(table)), 2},
        {"destination of the wrong kind", with(fifth, 0x340, 2 << 24 | next.number), 3},
        {"destination count", with(fifth, 0x50, 3), 7},
        {"insertion where none is allowed",
         rule_command(no_reformat, made(group_command(no_reformat, 0, 0, {})), 0, {}, action), 2},
        {"change wider than its field", modify_header_command({0x100C0110, 1}), 2},
        {"change of an unknown field", modify_header_command({0x10070010, 1}), 2},
        {"insertion longer than its command", insert_command(1, 0, {1}).set(0x1C, 0x0F010040), 7},
        {"insertion shorter than its command", insert_command(1, 0, Bytes(8)).set(0x1C, 0x0F010001), 7},
        {"arc from no node", node_command(behind_a_node, 1, {}), 3},
    };
    const auto before = adapter.live_objects();
    for (const Case& each : cases)
        EXPECT_EQ(create(each.command).status, each.status) << each.name;
    EXPECT_EQ(adapter.live_objects(), before);

    const Created in_use[] = {group, table, next, modify, insert, queue.tir, queue.queue};
    for (const Created& object : in_use)
        EXPECT_NE(nibx_obj_destroy(object.handle), 0);
    EXPECT_EQ(nibx_obj_destroy(rule.handle), 0);
    for (const Created& object : in_use)
        EXPECT_EQ(nibx_obj_destroy(object.handle), 0);
}

} // namespace
} // namespace nibx::test
