/*
 * Checks which capability bits are granted for a given set of adapter capabilities. The fixture
 * fetches a set that earns every bit, and the tests spoil one field at a time through
 * granted_with, so a missing bit can be blamed on that field. The log shared through the rig tells
 * which condition failed.
 */
#include "device/capability_checks.h"

#include "control_plane/adapter.h"
#include "device/device_collection.h"
#include "rig/rig.h"

namespace kestrova::test {
namespace {

// The low four bits and bit 30 are the ones that can be granted; `ecpri` is bit 30 by itself.
constexpr uint64_t all = 0x4000000F, ecpri = 0x40000000;

/// Starts from the software adapter's capabilities, which earn every bit.
class CapabilityChecks : public testing::Test {
protected:
    void SetUp() override
    {
        // Done here and not in a constructor because a fatal assertion returns from its function,
        // which a constructor does not allow. If it fails, the test body is skipped.
        ASSERT_EQ(find_device_by_ip("127.0.0.1")->adapter()->get_hca_caps(caps), qlam::status::ok);
    }

    template <typename Number>
    uint64_t granted_with(Number& field, uint64_t value)
    {
        // Cleared on each call, so that the log afterwards describes this one value. The field is
        // put back before returning, which lets calls follow each other in any order.
        rig.log.clear();
        const Number before = std::exchange(field, static_cast<Number>(value));
        const uint64_t granted = supported_capabilities(caps, all);
        field = before;
        return granted;
    }

    Rig rig;
    qlam::adapter_hca_capabilities caps{};
    // These refer into `caps`, so a change through them is seen by the check. They must be
    // declared after it.
    qlam::flow_table_type_capabilities& receive = caps.flow_table_caps.receive;
    qlam::modify_flow_action_capabilities& modify = receive.modify_flow_action_caps;
};

TEST_F(CapabilityChecks, LookOnlyAtWhatIsAsked)
{
    rig.log.clear();
    // Neither of these two bits is known, so nothing is granted.
    EXPECT_EQ(supported_capabilities(caps, 0x30), 0u);
    EXPECT_EQ(supported_capabilities(caps, 0x4), 0x4u);
    EXPECT_EQ(rig.log.count("Device capabilit"), 1u);
    EXPECT_EQ(supported_capabilities(caps, UINT64_MAX), all);
}

TEST_F(CapabilityChecks, WithholdEachBitWhoseConditionFails)
{
    // 0xE lacks just 0x1, which needs both timestamp formats.
    EXPECT_EQ(granted_with(caps.sq_ts_format, 0), ecpri | 0xE);
    EXPECT_EQ(granted_with(caps.rq_ts_format, 0), ecpri | 0xE);
    EXPECT_EQ(granted_with(caps.ibq, 0), 0x9u);
    // Each protocol bit earns one capability: 0x01 earns 0x2, 0x02 earns 0x4, and 0x10 earns bit
    // 30. With 0x01 alone the result is 0x1, 0x2 and 0x8, which is 0xB.
    EXPECT_EQ(granted_with(caps.ibq_wire_protocol, 0x01), 0xBu);
    EXPECT_EQ(granted_with(caps.ibq_wire_protocol, 0x02), 0xDu);
    EXPECT_EQ(granted_with(caps.ibq_wire_protocol, 0x10), ecpri | 0x9);
    EXPECT_EQ(granted_with(modify.set_fields_support.outer_ethertype, 0), 0xFu);
    EXPECT_EQ(granted_with(receive.is_flow_action_modify_supported, 0), ecpri | 0x7);
    // Losing one of these costs both 0x8 and bit 30, and leaves 0x7.
    for (uint8_t* needed_by_both :
         {&caps.general_object_types_parse_graph_node, &receive.is_flow_table_supported,
          &receive.is_flow_action_reformat_supported,
          &receive.is_flow_action_reformat_from_type_insert_supported})
        EXPECT_EQ(granted_with(*needed_by_both, 0), 0x7u);
}

TEST_F(CapabilityChecks, NameTheFirstConditionOfDynamicSplitThatFails)
{
    const auto expect_least = [&](int index, auto& field, uint64_t least) {
        SCOPED_TRACE(index);
        EXPECT_EQ(granted_with(field, least) & 0x8, 0x8u);
        // The failing value comes second because granted_with clears the log; the index looked up
        // next then belongs to this call.
        EXPECT_EQ(granted_with(field, least - 1) & 0x8, 0u);
        EXPECT_TRUE(rig.log.has(LogLevel::debug, "failed capability index: " + std::to_string(index)));
    };
    auto& reformat = caps.flow_table_caps.reformat_flow_action_caps;

    expect_least(1, caps.max_num_parse_graph_arc_in, 1);
    expect_least(2, caps.max_num_parse_graph_flow_match_sample, 3);
    expect_least(3, caps.parse_graph_header_length_mode, 3);
    expect_least(4, caps.max_parse_graph_header_length_base_value, 12);
    // Reads what the call above left behind, where 12 - 1 was the last value tried. It has to stay
    // ahead of the next expect_least, which clears the log.
    EXPECT_TRUE(rig.log.has(LogLevel::debug, "\nhca_caps.max_parse_graph_header_length_base_value: 11\n"));
    expect_least(12, receive.is_flow_action_reparse_supported, 1);
    expect_least(13, reformat.max_size_reformat_insert_buff, 80);
    expect_least(14, reformat.max_reformat_insert_offset, 80);
    expect_least(15, reformat.max_log_num_of_packet_reformat, 4);
    expect_least(16, modify.max_obj_log_num, 4);
    expect_least(20, receive.ft_field_support.metadata_reg_c_1, 1);
    expect_least(26, modify.copy_fields_support.metadata_reg_c_1, 1);
}

} // namespace
} // namespace kestrova::test
