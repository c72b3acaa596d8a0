/*
 * Runs flow_matcher on 512-byte match blocks without a driver. A matcher is built from criteria
 * and an enable mask, and apply() writes the values of a packet that both let through. The first
 * test compares whole blocks for one packet under different criteria; the second looks only at the
 * statuses.
 */
#include "control_plane/fixture.h"

namespace qlam {
namespace {

// In the first case this is both the criteria and the values. The vlan_id is wider than its 12
// bits in the block, so 0xf123 arrives as 0x123.
const match_params packet{.src_mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55},
                          .dst_mac = {0x01, 0x00, 0x5e, 0x0a, 0x0b, 0x0c},
                          .ethertype = 0x0800,
                          .vlan_id = 0xf123,
                          .src_ip = 0xc6336401,
                          .dst_ip = 0xef010203,
                          .ip_protocol = 17,
                          .ip_version = 4,
                          .l4_type = l4_protocol::udp,
                          .src_port = 0x1111,
                          .dst_port = 0x2222,
                          .programmable_fields = {{0xaaaa, 5}, {0xbbbb, 6}},
                          .metadata_reg_c_0 = 0xc0c0c0c0};

TEST(FlowMatcher, WritesTheFieldsThatTheCriteriaSelect)
{
    const struct {
        const char* name;
        // In these cases 0x01 lets the header fields through, 0x08 the register and 0x20 the
        // programmable fields; 0x29 is all three.
        uint8_t enable;
        // A criterion selects a field as a whole and does not mask it: a 1 in the last byte of
        // dst_mac writes all six bytes. A port without an l4_type selects nothing.
        match_params criteria;
        Words block;
    } cases[] = {
        {"everything",
         0x29,
         packet,
         {{0x000, 0x02112233},
          {0x004, 0x44550800},
          {0x008, 0x01005e0a},
          {0x00c, 0x0b0c0123},
          {0x010, 0x11008800},
          {0x01c, 0x11112222},
          {0x02c, 0xc6336401},
          {0x03c, 0xef010203},
          {0x0ec, 0xc0c0c0c0},
          {0x140, 0xaaaa},
          {0x144, 5},
          {0x148, 0xbbbb},
          {0x14c, 6}}},
        {"the register alone is enabled", 0x08, packet, {{0x0ec, 0xc0c0c0c0}}},
        {"no field is selected", 0x09, {.ip_version = 0xf0, .dst_port = 0xffff}, {}},
        {"one UDP port", 0x01, {.l4_type = l4_protocol::udp, .dst_port = 0xffff}, {{0x01c, 0x00002222}}},
        {"one TCP port", 0x01, {.l4_type = l4_protocol::tcp, .src_port = 0xffff}, {{0x014, 0x11110000}}},
        {"the last byte of a MAC",
         0x01,
         {.dst_mac = {0, 0, 0, 0, 0, 1}},
         {{0x008, 0x01005e0a}, {0x00c, 0x0b0c0000}}},
    };
    for (const auto& each : cases) {
        std::array<uint8_t, 512> block{};
        EXPECT_OK(flow_matcher(each.criteria, each.enable).apply(block, packet)) << each.name;
        EXPECT_TRUE(is_buffer(block, 512, each.block)) << each.name;
    }
}

TEST(FlowMatcher, RefusesWhatTheBlockCannotHold)
{
    const auto samples = [](size_t count) {
        return match_params{.programmable_fields = std::vector<programmable_field>(count)};
    };
    std::array<uint8_t, 512> block{};
    // Eight samples are the most that fit, and a ninth is out of range.
    EXPECT_OK(flow_matcher(samples(8), 0x20).apply_criteria(block));
    EXPECT_EQ(flow_matcher(samples(9), 0x20).apply_criteria(block), status::out_of_range);
    // The values must bring as many samples as the criteria have.
    EXPECT_EQ(flow_matcher(samples(2), 0x20).apply(block, samples(1)), status::invalid_param);
    EXPECT_EQ(flow_matcher({.l4_type = l4_protocol{3}}, 0x01).apply_criteria(block), status::not_supported);
}

} // namespace
} // namespace qlam
