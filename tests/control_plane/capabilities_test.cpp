#include "control_plane/control_support.h"

namespace qlam {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;

class Capabilities : public testing::Test {
protected:
    Capabilities()
    {
        for (const capability_type type : capability_types)
            replies[type];
    }

    void put(int type, size_t offset, std::initializer_list<uint8_t> bytes)
    {
        std::copy(bytes.begin(), bytes.end(), &replies.at(capability_type{type})[16 + offset]);
    }

    std::vector<std::string> read()
    {
        return traces_of(everything, [&] { caps = read_capabilities(replies); });
    }

    caps_map replies;
    adapter_hca_capabilities caps{};
};

TEST_F(Capabilities, FieldsAreCutFromBigEndianWordsAndTracedByName)
{
    put(0x00, 0x080, {0, 0, 0, 0x04, 0, 0, 0, 0});
    put(0x00, 0x088, {0xc0});
    put(0x01, 0x030, {9, 9, 9, 1, 9, 9, 9, 2, 9, 9, 9, 3, 9, 9, 9, 4});
    put(0x07, 0x044, {0xd2, 0x34, 0x56, 0x78});
    put(0x07, 0x24c, {0, 0, 0, 2});
    put(0x12, 0x000, {0x80, 0, 0, 0, 0, 0, 0, 0x13});
    put(0x20, 0x014, {0x40, 0x7f});
    const auto traces = read();

    EXPECT_EQ(caps.general_object_types_parse_graph_node, 1);
    EXPECT_EQ(caps.general_object_types_encryption_key, 0);
    EXPECT_EQ(caps.sq_ts_format, 3);
    EXPECT_EQ(caps.rq_ts_format, 0);
    EXPECT_THAT(caps.lro_timer_supported_periods, ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(caps.ibq_wire_protocol, 0x8000'0000'0000'0013U);
    const flow_table_type_capabilities& receive = caps.flow_table_caps.receive;
    EXPECT_EQ(receive.max_log_size_flow_table, 0x12);
    EXPECT_EQ(receive.modify_flow_action_caps.max_obj_log_num, 0x34);
    EXPECT_EQ(receive.modify_flow_action_caps.max_obj_in_flow_rule, 0x56U);
    EXPECT_EQ(receive.max_flow_table_level, 0x78U);

    EXPECT_THAT(
        traces,
        IsSupersetOf({
            "[    TRACE ] Capability - lro_timer_supported_periods[2]: 3",
            "[    TRACE ] Capability - ibq_wire_protocol: 0x8000000000000013",
            "[    TRACE ] Capability - flow_table_receive.reformat_flow_action_caps.max_reformat_insert_offset: 127",
            "[    TRACE ] Capability - flow_table_caps.receive.modify_flow_action_caps.copy_fields_support.metadata_reg_c_1: 1",
        }));
}

TEST_F(Capabilities, NvmeOverTcpIsReadOnlyWhenEnabled)
{
    put(0x19, 0x000, {0xa0, 0, 0, 0, 0, 0, 0x05, 0x06});
    EXPECT_THAT(read(), Contains("[    TRACE ] Capability - nvmeotcp: DISABLED"));
    EXPECT_EQ(caps.nvmeotcp_caps.zerocopy, 0);

    put(0x00, 0x010, {0, 0, 0x02, 0});
    EXPECT_THAT(
        read(),
        Contains(
            "[    TRACE ] Capability - nvmeotcp: ENABLED - zerocopy:1, crc_rx: 0, crc_tx: 1, version: 0, "
            "log_max_nvmeotcp_tag_buffer_table: 5, log_max_nvmeotcp_tag_buffer_size: 6"));
}

} // namespace
} // namespace qlam
