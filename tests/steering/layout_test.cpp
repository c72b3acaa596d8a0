// What no export shows of the layouts: their flow ids, the extended form of a split flow, and the collection.
#include "steering_fixture.h"

#include "device/device_collection.h"
#include "steering/device_resource_collection.h"
#include "util/byte_order.h"

namespace kestrova::test {
namespace {

// Byte offset, within the recorded call, of the big-endian word whose low 24 bits hold the number
// of the receive queue.
constexpr size_t create_tir_inline_rqn = 60;
constexpr uint16_t create_tir_opcode = 0x900;

class Layout : public testing::Test {
protected:
    // The device is configured first, because the layout that is fetched next cannot be built
    // without it.
    static std::shared_ptr<steering::SteeringLayout> configure(uint64_t flags, ConcreteType type)
    {
        EXPECT_EQ(apply_config(flags), 0u);
        return device_resources()->get_steering_layout("127.0.0.1", type);
    }

    /// Runs the first attach of a stream, and reads the number of its receive queue from the flow's TIR.
    uint32_t queue_of(const std::function<kvx_status_t()>& first_attach)
    {
        // Recording starts just before the attach, so the calls searched below are those of this
        // attach. The first call that creates a TIR supplies the number.
        rig.adapter.keep_calls();
        EXPECT_EQ(first_attach(), 0u);
        for (const nibx::DriverCall& call : rig.adapter.take_calls()) {
            if (call.name == "nibx_obj_create" && call.opcode() == create_tir_opcode)
                return load_big_endian<uint32_t>(&call.bytes[create_tir_inline_rqn]) & 0xFF'FFFF;
        }
        // ADD_FAILURE records the failure without leaving the function, so a value must still be
        // returned.
        ADD_FAILURE() << "no TIR was made";
        return 0;
    }

    Rig rig{{.log_level = LogLevel::error}};
};

// So many flows share one queue here, for want of as many streams.
TEST_F(Layout, EcpriTakes2000FlowsAndHandsOutTheSmallestFreeId)
{
    const auto layout = configure(ecpri_config, ConcreteType::ECPRI);
    InputStream stream{ecpri_stream()};
    // This flow goes through the stream and takes ID 0. The loop then adds 1999 flows directly to
    // the layout, all pointing at this stream's queue, which makes 2000.
    const uint32_t rqn = queue_of([&] { return EcpriFlow{.pc_id = 0}.attach_to(stream); });

    uint32_t id = 0;
    for (uint16_t pc_id = 1; pc_id < 2000; ++pc_id) {
        ASSERT_EQ(layout->attach_flow(id, EcpriFlow{.pc_id = pc_id}.attributes(), rqn), 0u);
        ASSERT_EQ(id, pc_id);
    }
    // The last flow added is as good as any other: its frame arrives through the shared queue.
    rig.adapter.inject(EcpriFlow{.pc_id = 1999}.frame());
    EXPECT_EQ(stream.next_chunk().packet_count, 1u);

    // Its VLAN ID belongs to another link, so attaching it would need a second root rule. The
    // refusal must leave just the one there was.
    const EcpriFlow one_more{.vlan_id = 9};
    InputStream late{ecpri_stream()};
    EXPECT_EQ(one_more.attach_to(late), 200u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "All 2000 eCPRI flow IDs are in use"));
    EXPECT_EQ(rig.adapter.live_objects(nibx::Kind::root_rule), 1u);

    // 1500 is freed before 20, yet the next flow gets 20. That leaves 1500 for the flow that was
    // refused above.
    ASSERT_EQ(layout->detach_flow(1500), 0u);
    ASSERT_EQ(layout->detach_flow(20), 0u);
    ASSERT_EQ(layout->attach_flow(id, EcpriFlow{.pc_id = 3000}.attributes(), rqn), 0u);
    EXPECT_EQ(id, 20u);
    EXPECT_EQ(one_more.attach_to(late), 0u);

    // Flows attached directly to the layout belong to no stream and have to be detached by hand.
    // IDs 0 and 1500 are held by the two streams, which release them themselves.
    for (id = 1; id < 2000; ++id) {
        if (id != 1500) {
            ASSERT_EQ(layout->detach_flow(id), 0u);
        }
    }
}

TEST_F(Layout, SplitTakes2048Flows)
{
    // A little more than the 2048 flows need, for whatever else the process has open.
    if (!allow_open_sockets(2100))
        GTEST_SKIP() << "the process may not open a socket for each flow";
    ASSERT_EQ(apply_config(split_config), 0u);
    InputStream stream{split_stream()};
    // Both the port and the tag follow from the index: flow 2048 has port 12048 and tag 2048, so a
    // tag in a chunk names its flow.
    const auto flow = [](uint16_t i) { return flow_to(socket_address("127.0.0.1", 10'000 + i), i); };
    for (uint16_t i = 0; i < 2048; ++i)
        ASSERT_EQ(stream.attach(flow(i)), 0u) << i;

    const auto objects = rig.adapter.live_objects();
    EXPECT_EQ(stream.attach(flow(2048)), 200u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "All 2048 RTP dynamic header data split flow IDs are in use"));
    EXPECT_EQ(rig.adapter.live_objects(), objects);
    ASSERT_EQ(stream.detach(flow(1000)), 0u);
    ASSERT_EQ(stream.attach(flow(2048)), 0u);

    // Flow 1000 was detached, so three of the four frames arrive and the tags at positions 1 and 2
    // are those of flows 2047 and 2048.
    for (const uint16_t i : {0, 1000, 2047, 2048})
        rig.adapter.inject(VideoPacket{}.frame(flow(i).local_addr));
    const InputChunk chunk = stream.next_chunk();
    ASSERT_EQ(chunk.packet_count, 3u);
    EXPECT_EQ(chunk.packet_info[1].flow_tag, 2047u);
    EXPECT_EQ(chunk.packet_info[2].flow_tag, 2048u);
}

TEST_F(Layout, SplitTakesAFlowInTheExtendedFormAndOnlyOnce)
{
    const auto layout = configure(split_config, ConcreteType::RTP_DYNAMIC_HDS);
    InputStream stream{split_stream()};
    // This first flow takes ID 0, so the one attached directly below gets ID 1, the number named
    // in the last log line.
    const uint32_t rqn = queue_of([&] { return stream.attach(flow_to(socket_address("239.1.1.1", 5004))); });

    const kvx_in_flow_attr plain = flow_to(socket_address("239.1.1.2", 5006), 0, "127.0.0.7");
    // The same addresses and port as the plain flow, copied without conversion because both forms
    // keep them in network byte order. Only the tag differs, and that does not make it another
    // rule.
    const kvx_in_flow_attr_ex flow{
        .l3_value = {plain.remote_addr.sin_addr.s_addr, plain.local_addr.sin_addr.s_addr},
        .l4_value = {.dst_port = plain.local_addr.sin_port},
        .flow_tag = 9};
    EXPECT_FALSE(layout->rule_exists(flow));
    uint32_t id = 0;
    ASSERT_EQ(layout->attach_flow(id, flow, rqn), 0u);
    EXPECT_TRUE(layout->rule_exists(flow));
    EXPECT_TRUE(layout->flow_exists(id));
    EXPECT_EQ(layout->attach_flow(id, plain, rqn), 351u) << "also for a caller that did not ask first";

    rig.adapter.inject(VideoPacket{}.frame(plain.local_addr, "127.0.0.7"));
    const InputChunk chunk = stream.next_chunk();
    ASSERT_EQ(chunk.packet_count, 1u);
    EXPECT_EQ(chunk.packet_info[0].flow_tag, 9u);

    // The refused attach was given the same variable, which must still hold the ID of the first
    // flow for this to succeed.
    EXPECT_EQ(layout->detach_flow(id), 0u);
    EXPECT_FALSE(layout->flow_exists(id));
    EXPECT_EQ(layout->detach_flow(id), 351u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "Flow with ID 1 doesn't exist"));
}

TEST_F(Layout, TheCollectionEntersNothingThatItCannotBuild)
{
    const auto device = find_device_by_ip("127.0.0.1");
    const auto resources = device_resources();
    constexpr auto steering_layout = ResourceType::STEERING_LAYOUT;
    constexpr auto split = ConcreteType::RTP_DYNAMIC_HDS;
    // This test leaves the device unconfigured, and the last two cases depend on that. The others
    // fail over the key itself, through an unknown type or an unsupported set of flags.
    const struct {
        DeviceResourceKey key;
        const char* line;
    } cases[]{
        {{ResourceType{2}, split}, "Failed to find resource type 2"},
        {{steering_layout, ConcreteType{2}}, "factory function for resource type 0 of concrete type 2"},
        {{steering_layout, split, 0}, "not supported with RTPDHDSSupportFlags::NONE option"},
        {{steering_layout, split, 2}, "RTPDHDSSupportFlags::ENABLE_CSRC_PARSING option alone"},
        // These two lack their parser layouts.
        {{steering_layout, split, 1}, "resource type 0 of concrete type 1 with status: 35"},
        {{steering_layout, ConcreteType::ECPRI}, "resource type 0 of concrete type 0 with status: 35"},
    };
    const auto objects = rig.adapter.live_objects();
    for (const auto& [key, line] : cases) {
        EXPECT_FALSE(resources->create_resource(device, key)) << line;
        EXPECT_TRUE(rig.log.has(LogLevel::error, line));
        // A failed creation must leave no entry behind: the lookup finds nothing, and there is
        // nothing to remove.
        EXPECT_EQ(resources->get_resource(device->ip(), key.resource_type, key.concrete_type), nullptr);
        EXPECT_FALSE(resources->remove_resource(device, key)) << line;
        EXPECT_EQ(rig.adapter.live_objects(), objects) << line;
    }
}

} // namespace
} // namespace kestrova::test
