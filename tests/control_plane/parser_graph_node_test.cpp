/*
 * Checks the command that creates a parse-graph node, the query that fetches its sample ids, and
 * the attributes that are refused beforehand. The tests start from the attributes of behind_udp()
 * and change what they are about. Sent commands are read back from the driver's recorded calls,
 * while refusals are recognised by their status and by the one error line they trace.
 */
#include "control_plane/fixture.h"

#include <set>

namespace qlam {
namespace {

using testing::ElementsAre;
using testing::SizeIs;

using ParserGraphNode = OpenAdapterTest;

parser_graph_node_attr behind_udp()
{
    return {.header_length_base_value = 12,
            .header_length_field_offset = 2,
            .header_length_field_mask = 0x3f,
            .header_length_mode = PARSE_GRAPH_LENGTH_FIELD,
            .header_length_field_shift = 2,
            .samples = {{.enabled = true}},
            .in_arcs = {{.compare_condition_value = 0x138c, .arc_parse_graph_node = PARSE_GRAPH_ARC_UDP}}};
}

TEST_F(ParserGraphNode, TheCommandHoldsTheLengthTheEnabledSamplesAndTheArc)
{
    parser_graph_node_attr attr = behind_udp();
    // Nothing of the disabled sample reaches the command, and the enabled one takes the first
    // place, at 0x40. Values too wide for their bits are cut: 0x15 arrives as 5 and 0x0b as 3 in
    // the word at 0x44.
    attr.samples = {{false, 1, 9, 1, 1, 1, 1, 1}, {true, 0x1234, 0, 0xdeadbeef, 0x15, 0x08, 0x0b}};
    attr.in_arcs = {{0x138c, true, PARSE_GRAPH_ARC_FLEX_NODE, 0x89abcdef}};
    // The driver records the bytes of a call even when it fails it, so the command can be compared
    // without a node ever being made.
    fail_every("nibx_obj_create");
    std::unique_ptr<parser_graph_node> node;
    EXPECT_EQ(nic->create_parser_graph_node(attr, node), status::create_failed);
    EXPECT_TRUE(is_buffer(last_created(), 432,
                          {{0x00, 0x0a000000},
                           {0x04, 0x22},
                           {0x1c, 0x000c0201},
                           {0x20, 0x00020000},
                           {0x28, 0x3f},
                           {0x40, 0x80001234},
                           {0x44, 0x05080003},
                           {0x48, 0xdeadbeef},
                           {0xb0, 0x801f138c},
                           {0xb4, 0x89abcdef}}));
}

TEST_F(ParserGraphNode, AQueryGivesOneIdForEachSampleOrFails)
{
    parser_graph_node_attr attr = behind_udp();
    attr.samples.assign(8, {.enabled = true});
    std::unique_ptr<parser_graph_node> node;
    ASSERT_OK(nic->create_parser_graph_node(attr, node));
    EXPECT_OK(node->query());
    EXPECT_OK(node->query());
    // The last command is that of the second query, and it carries the node's id at byte 8.
    EXPECT_TRUE(is_buffer(last("nibx_cmd"), 16, {{0, 0x0a020000}, {4, 0x22}, {8, id_of(*node)}}));
    std::vector<uint32_t> ids;
    node->get_sample_ids(ids);
    // The set drops repeats, so a size of 8 means eight different ids.
    EXPECT_THAT(std::set(ids.begin(), ids.end()), SizeIs(8));

    node.reset();
    // Creation accepts a disabled sample among the eight, but the query then fails, as it wants an
    // id for each of them.
    attr.samples[3].enabled = false;
    ASSERT_OK(nic->create_parser_graph_node(attr, node));
    EXPECT_EQ(node->query(), status::query_failed);
}

TEST_F(ParserGraphNode, WhatTheCapabilitiesRuleOutIsNamedAndNotSent)
{
    using nibx::CapabilityType;
    driver.set_capability(CapabilityType::parse_graph_node, {0x0c}, 0x0400'1000); // 4 arcs, 16 samples
    driver.set_capability(CapabilityType::parse_graph_node, {0x10},
                          0x0040'0020); // lengths to 64, offsets to 32
    // The adapter from SetUp was opened before the capabilities changed, so it is replaced by one
    // from a fresh device list.
    nic.reset();
    ASSERT_OK(open_first_adapter(nic));

    using Attr = parser_graph_node_attr;
    // Two arcs and nine samples are refused although the capabilities allow 4 and 16, so tighter
    // limits of one and eight apply. The length 65 and the offset 33 are one past what the
    // capabilities give. Mode 32 and arc node 37 do not fit a 32-bit mask; a shift taken modulo 32
    // would turn them into 0 and 5.
    const std::pair<void (*)(Attr&), std::string> cases[] = {
        {[](Attr& a) { a.header_length_mode = 32; }, "header_length_mode attribute is not supported"},
        {[](Attr& a) { a.header_length_field_mask = 0x40; },
         "header_length_field_mask attribute uses more than the supported number of bits"},
        {[](Attr& a) { a.header_length_base_value = 65; },
         "header_length_base_value attribute exceeds the maximum value supported"},
        {[](Attr& a) { a.in_arcs.resize(2); },
         "number of in_arcs attribute exceeds the maximum value supported"},
        {[](Attr& a) { a.in_arcs.clear(); }, "arc_parse_graph_node attribute is not supported"},
        {[](Attr& a) { a.in_arcs[0].arc_parse_graph_node = 32 + 5; },
         "arc_parse_graph_node attribute is not supported"},
        {[](Attr& a) { a.samples.resize(9); },
         "number of samples attribute exceeds the maximum value supported"},
        {[](Attr& a) { a.samples[0].field_base_offset = 33; },
         "field_base_offset attribute of the sample exceeds the maximum value supported"},
        {[](Attr& a) { a.samples[0].offset_mode = 1; },
         "offset_mode attribute of the sample is not supported"},
    };
    std::unique_ptr<parser_graph_node> node;
    const auto objection_to = [&](const Attr& attr) {
        return traces_of(errors_only, [&] {
            EXPECT_EQ(nic->create_parser_graph_node(attr, node), status::not_supported);
        });
    };
    for (const auto& [spoil, text] : cases) {
        // Fresh attributes for each case keep one objection from carrying over into the next,
        // where exactly one line is expected.
        Attr attr = behind_udp();
        spoil(attr);
        EXPECT_THAT(objection_to(attr), ElementsAre("[    ERROR ] The " + text));
    }

    // Kept out of the table because its message does not begin with the "The" that the loop puts
    // in front.
    Attr with_id = behind_udp();
    with_id.samples[0].field_id = 1;
    EXPECT_THAT(objection_to(with_id),
                ElementsAre("[    ERROR ] Setting field_id attribute of the sample is not supported"));
}

} // namespace
} // namespace qlam
