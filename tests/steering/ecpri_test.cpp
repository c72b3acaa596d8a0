// eCPRI flows, judged by the bytes in the application's memory.
#include "steering_fixture.h"

#include <list>

namespace kestrova::test {
namespace {

// Configures the default device for eCPRI before each test body, so a stream can attach a flow at
// once.
class Ecpri : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(apply_config(ecpri_config), 0u); }

    uint32_t delivered(InputStream& stream, const Bytes& frame)
    {
        rig.adapter.inject(frame);
        return stream.next_chunk().packet_count;
    }

    size_t root_rules() const { return rig.adapter.live_objects(nibx::Kind::root_rule); }

    Rig rig;
};

/// Each differs from the default flow in one of the things that tell flows apart.
const std::vector<EcpriFlow> neighbours{
    {.source_mac = 0x55'44'33'22'11'02},
    {.destination_mac = 0x06'AA'BB'CC'DD'EF},
    {.vlan_id = 0x923},
    {.pc_id = 0x21B2},
    {.pc_id = 0xA1B3},
    {.subframe_id = 2},
    {.slot_id = 5},
    {.section_id = 0x1C5},
    {.section_id = 0x9C4},
};

TEST_F(Ecpri, FramesOfSeveralFlowsReachTheirOwnStreamsAtTheirPositions)
{
    std::vector<EcpriFlow> flows = neighbours;
    // The default flow joins its nine neighbours as the tenth, so each neighbour is also tested
    // against the flow it nearly equals.
    flows.emplace_back();
    // A list builds each stream in place and does not move it when others are added.
    std::list<InputStream> streams;
    for (const EcpriFlow& flow : flows) {
        InputOptions options = ecpri_stream();
        // The size is still the number of streams made before this one, so even positions use the
        // legacy family and odd ones the versioned.
        options.family = streams.size() % 2 == 0 ? Family::legacy : Family::versioned;
        ASSERT_EQ(flow.attach_to(streams.emplace_back(options)), 0u);
    }

    // Every frame is sent before any stream is read, each with a payload seeded by its index, so a
    // frame that reached the wrong stream would show in the bytes.
    for (uint32_t i = 0; i < flows.size(); ++i)
        rig.adapter.inject(flows[i].frame(0, 0, pattern(ecpri_payload_size, i)));
    uint32_t i = 0;
    for (InputStream& stream : streams) {
        SCOPED_TRACE(i);
        const InputChunk origin = stream.next_chunk();
        ASSERT_EQ(origin.packet_count, 1u);
        // The tag is 0 although EcpriFlow::attributes() sets 77.
        EXPECT_EQ(origin.packet_info[0].flow_tag, 0u);
        EXPECT_EQ(bytes_at(origin.payload_ptr, 0, ecpri_payload_size), pattern(ecpri_payload_size, i));

        // Symbol 13 and resource blocks 272 and 273: positions 6928 and 6929.
        const Bytes samples[]{pattern(ecpri_payload_size, 20 + i), pattern(ecpri_payload_size, 40 + i)};
        rig.adapter.inject(flows[i].frame(13, 272, samples[0]));
        rig.adapter.inject(flows[i].frame(13, 273, samples[1]));
        const InputChunk chunk = stream.next_chunk();
        EXPECT_EQ(chunk.packet_count, 2u);
        EXPECT_EQ(chunk.first_sequence, 6928u);
        // The first frame landed at position 0, so its payload pointer serves as the base. 13 *
        // 512 + 272 is 6928, and at 48 bytes a position the samples start 332544 bytes behind that
        // base.
        EXPECT_EQ(bytes_at(origin.payload_ptr, 6928 * 48, 2 * 48), samples[0] + samples[1]);
        EXPECT_EQ(bytes_at(chunk.payload_ptr, 0, 48), samples[0]);
        ++i;
    }
}

TEST_F(Ecpri, OtherFramesReachNoStream)
{
    const EcpriFlow flow;
    InputStream stream{ecpri_stream()};
    ASSERT_EQ(flow.attach_to(stream), 0u);

    for (size_t i = 0; i < neighbours.size(); ++i)
        EXPECT_EQ(delivered(stream, neighbours[i].frame()), 0u) << i;
    Bytes untagged = flow.frame();
    // Removes the four bytes of the VLAN tag, which follow the two 6-byte MAC addresses.
    untagged.erase(untagged.begin() + 12, untagged.begin() + 16);
    EXPECT_EQ(delivered(stream, untagged), 0u);
    Bytes other_ethertype = flow.frame();
    // Bytes 16 and 17 hold the EtherType behind the tag, so 0xAEFE becomes 0xAEFF.
    other_ethertype[17] = 0xFF;
    EXPECT_EQ(delivered(stream, other_ethertype), 0u);

    // Subframe 9 and slot 38 still match the default flow, while the neighbours with subframe 2
    // and slot 5, whose parity differs, did not.
    EXPECT_EQ(delivered(stream, EcpriFlow{.subframe_id = 9, .slot_id = 38}.frame()), 1u)
        << "only the parity of the two counts";
}

TEST_F(Ecpri, FlowsOfOneLinkShareARootRuleUntilTheLastIsDetached)
{
    // The first two differ only in pc_id and so belong to one link. The third has another VLAN ID
    // and needs a root rule of its own.
    const EcpriFlow first{.pc_id = 1}, second{.pc_id = 2}, other_link{.vlan_id = 7};
    InputStream first_stream{ecpri_stream()}, second_stream{ecpri_stream()};
    ASSERT_EQ(first.attach_to(first_stream), 0u);
    ASSERT_EQ(second.attach_to(second_stream), 0u);
    EXPECT_EQ(root_rules(), 1u);
    {
        // The inner scope ends the stream without a detach, so its destruction alone must release
        // the second root rule.
        InputStream stream{ecpri_stream()};
        ASSERT_EQ(other_link.attach_to(stream), 0u);
        EXPECT_EQ(root_rules(), 2u);
    }
    EXPECT_EQ(root_rules(), 1u) << "a stream's flow goes with it";

    ASSERT_EQ(first.detach_from(first_stream), 0u);
    EXPECT_TRUE(rig.log.has(LogLevel::info, "Decrese flow rule reference counter,  1"));
    EXPECT_EQ(first_stream.next_chunk().status, 34u);
    // The repeated detach must not lower the reference counter again. If it did, the shared root
    // rule would go and the second stream would lose its frames.
    EXPECT_EQ(first.detach_from(first_stream), 351u);
    EXPECT_EQ(root_rules(), 1u);
    EXPECT_EQ(delivered(second_stream, second.frame()), 1u);

    ASSERT_EQ(second.detach_from(second_stream), 0u);
    EXPECT_EQ(root_rules(), 0u);
    EXPECT_EQ(second.attach_to(second_stream), 21u) << "a placement stream takes one flow in its life";

    // The flow itself is free again after its detach. Only the old stream is barred from taking
    // another.
    InputStream anew{ecpri_stream()};
    ASSERT_EQ(first.attach_to(anew), 0u);
    EXPECT_EQ(delivered(anew, first.frame()), 1u);
}

TEST_F(Ecpri, RefusesAFlowThatDoesNotFitTheStream)
{
    const EcpriFlow flow;
    InputStream striding;
    EXPECT_EQ(flow.attach_to(striding), 351u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "Supported only with dpp enabled"));
    InputStream by_rtp_sequence{{.attr_flags = 0x1}};
    EXPECT_EQ(flow.attach_to(by_rtp_sequence), 352u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "Wire protocol is not supported"));

    InputStream stream{ecpri_stream()};
    kvx_in_flow_attr_ex unknown = flow.attributes();
    unknown.app_layer_type = 2;
    for (const auto change : {kvx_in_attach_flow_ex, kvx_in_detach_flow_ex}) {
        EXPECT_EQ(change(stream.id(), &unknown), 351u);
        EXPECT_EQ(change(stream.id(), nullptr), 352u);
        // The flow is null here too, yet the status is 351 and not 352, so the stream's id is
        // judged before the pointer.
        EXPECT_EQ(change(stream.id() + 1, nullptr), 351u);
    }
    // One line comes from the attach and one from the detach.
    EXPECT_EQ(rig.log.count("App layer type 2 is not supported"), 2u);

    // Without the device's configuration the attach gets as far as the device and fails there with
    // 35. The stream is left as unusable as one whose flow was detached, with status 34.
    ASSERT_EQ(revert_config(ecpri_config), 0u);
    EXPECT_EQ(flow.attach_to(stream), 35u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "Device failed to attach eCPRI flow, status 35"));
    EXPECT_EQ(stream.next_chunk().status, 34u);
}

} // namespace
} // namespace kestrova::test
