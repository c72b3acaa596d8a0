// RTP dynamic header/data split, judged by the bytes in the application's memory.
#include "steering_fixture.h"

#include <latch>
#include <thread>

namespace kestrova::test {
namespace {

const sockaddr_in group = socket_address("239.1.1.1", 5004);

/// Every shape of the payload header with every CSRC count up to the given one.
std::vector<VideoPacket> all_shapes(uint8_t max_csrc_count, uint32_t first_sequence = 0)
{
    std::vector<VideoPacket> packets;
    // Sequence numbers rise by one from the first, four packets for each CSRC count, so packet i
    // carries first_sequence + i. A limit of 0 gives 4 packets and a limit of 15 gives 64.
    for (uint8_t csrcs = 0; csrcs <= max_csrc_count; ++csrcs) {
        for (uint8_t srds = 0; srds <= 3; ++srds)
            packets.push_back({first_sequence++, csrcs, srds});
    }
    return packets;
}

// Expects the chunk to hold exactly these packets in this order, packet i lying i strides from
// each of the two pointers. Headers are compared at their padded size, so the room behind a short
// header must read as zeros.
void expect_split(const InputStream& stream, const InputChunk& chunk, const std::vector<VideoPacket>& packets,
                  size_t header_size)
{
    ASSERT_EQ(chunk.status, 0u);
    // The loop indexes packet_info by the position in packets, so a wrong count has to end the
    // helper here. A fatal assertion returns from this helper only, and the calling test runs on.
    ASSERT_EQ(chunk.packet_count, packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        const VideoPacket& packet = packets[i];
        // The unary plus turns the uint8_t counts into int. Without it they would be printed as
        // characters.
        SCOPED_TRACE(testing::Message{} << +packet.csrc_count << " CSRCs, " << +packet.srd_count << " SRDs");
        EXPECT_EQ(chunk.packet_info[i].header_size, header_size);
        EXPECT_EQ(chunk.packet_info[i].payload_size, video_payload_size);
        EXPECT_EQ(bytes_at(chunk.header_ptr, i * stream.header_stride(), header_size),
                  packet.padded_header(header_size));
        EXPECT_EQ(bytes_at(chunk.payload_ptr, i * stream.payload_stride(), video_payload_size),
                  packet.payload());
    }
}

// One way to configure the device, with the shapes to send and the header size to ask for. A
// max_csrc_count above 0 also selects the stream attribute that goes with CSRCs.
struct SplitCase {
    const char* name;
    Family family;
    uint64_t config;
    uint8_t max_csrc_count;
    uint16_t header_size;
};

class DynamicSplitShapes : public testing::TestWithParam<SplitCase> {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no stream is tried on a device that was
        // not configured.
        ASSERT_EQ(apply_config(GetParam().config, GetParam().family), 0u);
        options.family = GetParam().family;
        options.memory = InputMemory::application;
        // Either attribute makes a split stream.
        options.attr_flags = GetParam().max_csrc_count != 0 ? 0x20 : 0x10;
    }

    Rig rig;
    // Member initializers run before SetUp, and GetParam() is already valid then. SetUp afterwards
    // replaces the family, the memory and the attribute flags, but leaves this header size.
    InputOptions options = split_stream(GetParam().header_size);
};

// The header sizes are those of the longest packet sent: 12 fixed bytes, 2 for the upper sequence
// bits and 3 SRDs of 6 bytes make 32, and 15 CSRCs of 4 bytes add 60 to make 92. The lambda turns
// each name into the suffix of the test's name, so names must be unique.
INSTANTIATE_TEST_SUITE_P(, DynamicSplitShapes,
                         testing::Values(SplitCase{"Plain", Family::legacy, 0x1, 0, 32},
                                         SplitCase{"WithCsrcs", Family::legacy, 0x3, 15, 92},
                                         SplitCase{"WithCsrcsVersioned", Family::versioned, 0x3, 15, 92}),
                         [](const auto& named) { return named.param.name; });

TEST_P(DynamicSplitShapes, PadsEveryHeaderToOneSizeAndLeavesThePayloadWhole)
{
    InputStream stream{options};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);

    const auto packets = all_shapes(GetParam().max_csrc_count);
    for (const VideoPacket& packet : packets)
        rig.adapter.inject(packet.frame(group));
    // One call has to return the whole burst, which is 4 packets for the plain case and 64 with
    // CSRCs.
    expect_split(stream, stream.next_chunk(), packets, GetParam().header_size);
}

TEST_P(DynamicSplitShapes, PlacesSplitPacketsByEitherSequenceNumber)
{
    // Kept aside because options.attr_flags is rewritten in each round. Adding to the field itself
    // would carry 0x1 over into the round for 0x2.
    const uint64_t split_flag = options.attr_flags;
    // 4100 fits into the 16-bit RTP sequence number. 0x7'0004 does not: its low half is 4 and the
    // 7 travels in the payload header, so a stream that read only 16 bits would report 4 as its
    // first sequence.
    for (const auto& [order_flag, first] : {std::pair{0x1u, 4100u}, std::pair{0x2u, 0x7'0004u}}) {
        options.attr_flags = split_flag | order_flag;
        // The stream ends with its round and gives up its flow. The next round attaches the same
        // flow, which would be refused as a duplicate if it were still held.
        InputStream stream{options};
        ASSERT_EQ(stream.attach(flow_to(group)), 0u);

        const auto packets = all_shapes(GetParam().max_csrc_count, first);
        for (const VideoPacket& packet : packets)
            rig.adapter.inject(packet.frame(group));
        const InputChunk chunk = stream.next_chunk();
        EXPECT_EQ(chunk.first_sequence, first);
        expect_split(stream, chunk, packets, GetParam().header_size);

        // One packet is lost, and the next still lands at its own position.
        const VideoPacket late{first + chunk.packet_count + 1, 0, 2};
        // Kept from the first chunk, since the late packet is looked up in memory relative to it,
        // without asking the stream for another chunk.
        const void* const start = chunk.payload_ptr;
        rig.adapter.inject(late.frame(group));
        // In the plain case packets 4100 to 4103 arrived and 4104 is the lost one, so 4105 is
        // expected 5 strides from the start. A stream that simply appended would have put it at 4.
        EXPECT_EQ(bytes_at(start, (late.sequence - first) * stream.payload_stride(), video_payload_size),
                  late.payload());
    }
}

class DynamicSplit : public testing::Test {
protected:
    // This covers the default device only. Tests on the other two devices configure them through
    // split_stream_on().
    void SetUp() override { ASSERT_EQ(apply_config(split_config), 0u); }

    /// How many packets the stream gets of this frame.
    uint32_t delivered(InputStream& stream, const Bytes& frame, const char* device = "127.0.0.1")
    {
        // The count covers whatever arrived since the stream was last read, so earlier packets
        // must have been fetched before this is called.
        rig.adapter.inject(frame, rig.port_of(device));
        return stream.next_chunk().packet_count;
    }

    /// A split stream on another device, which is configured for it first.
    static InputOptions split_stream_on(const char* device)
    {
        // EXPECT rather than ASSERT, because fatal assertions compile only in functions that
        // return void.
        EXPECT_EQ(apply_config(split_config, Family::legacy, device), 0u);
        InputOptions options = split_stream();
        options.nic = device;
        return options;
    }

    /// Every shape of packet, sent to the device with that VLAN tag (0 for none), arrives split.
    void expect_every_shape_split(InputStream& stream, const char* device, uint16_t vlan_id)
    {
        const auto packets = all_shapes(0);
        for (const VideoPacket& packet : packets)
            rig.adapter.inject(packet.frame(group, "127.0.0.9", vlan_id), rig.port_of(device));
        expect_split(stream, stream.next_chunk(), packets, 32);
    }

    // The second device's number, 4096, is one more than twelve bits can hold, and its low twelve
    // bits are all 0. The first has an ordinary VLAN ID.
    Rig rig{{.devices = {{"127.0.0.3", 0x123}, {"127.0.0.4", 4096}}}};
};

TEST_F(DynamicSplit, DropsHeaderExtensionsAndCsrcsThatItWasNotAskedToParse)
{
    InputStream stream{split_stream()};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);

    // The extension flag makes the first RTP byte 0x90, and the single CSRC in the next check
    // makes it 0x81. The plain packet at the end shows that the flow itself was working, so the
    // two zeros come from the shape of the headers.
    EXPECT_EQ(delivered(stream, VideoPacket{.has_extension = true}.frame(group)), 0u);
    EXPECT_EQ(delivered(stream, VideoPacket{.csrc_count = 1}.frame(group)), 0u);
    EXPECT_EQ(delivered(stream, VideoPacket{}.frame(group)), 1u);
}

TEST_F(DynamicSplit, RestoresTheUdpPort)
{
    InputOptions options = split_stream();
    // With this type the header memory begins with the network headers, which is what makes the
    // UDP ports visible to the test.
    options.rx_type = KVX_RAW_PACKET;
    InputStream stream{options};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);

    const VideoPacket packet{};
    rig.adapter.inject(packet.frame(group));
    const InputChunk chunk = stream.next_chunk();
    ASSERT_EQ(chunk.packet_count, 1u);
    // The ports follow 14 bytes of Ethernet and 20 of IPv4. 0x0FA0 is 4000, the source port that
    // VideoPacket::frame() uses, and 0x138C is 5004, the port of the group. The RTP header begins
    // 8 bytes later, at 42.
    EXPECT_EQ(bytes_at(chunk.header_ptr, 34, 4), (Bytes{0x0F, 0xA0, 0x13, 0x8C}));
    EXPECT_EQ(bytes_at(chunk.header_ptr, 42, 32), packet.padded_header(32));
    EXPECT_EQ(bytes_at(chunk.payload_ptr, 0, video_payload_size), packet.payload());
}

TEST_F(DynamicSplit, EachFlowReachesItsOwnStreamWithItsTagUntilItIsDetached)
{
    const sockaddr_in other_port = socket_address("239.1.1.1", 5006);
    const sockaddr_in unicast = socket_address("127.0.0.1", 5004);
    const sockaddr_in plain = socket_address("239.1.1.2", 9);
    InputStream first{split_stream()};
    InputStream second{split_stream()};
    InputStream regular;
    // One stream holds two flows with different tags, and the second stream shares the multicast
    // address but not the port. Neither address nor port alone can therefore tell the flows apart.
    ASSERT_EQ(first.attach(flow_to(group, 0xFFFFF)), 0u);
    ASSERT_EQ(first.attach(flow_to(unicast)), 0u);
    ASSERT_EQ(second.attach(flow_to(other_port, 5)), 0u);
    ASSERT_EQ(regular.attach(flow_to(plain)), 0u);
    EXPECT_TRUE(rig.log.has(LogLevel::debug,
                            "Attached rule: L2 -> source MAC: 0x0 | destination MAC: 0x0 | VLAN ID: 0x0 | "
                            "EtherType: 0x800 || L3 -> source IP: 0.0.0.0 | destination IP: 239.1.1.1 | "
                            "IP version: 0x4 | IP protocol: 0x11 || L4 -> source port: 0 | "
                            "destination port: 5006 | protocol: 0x2 || flow_tag: 5"));

    const VideoPacket packet{};
    // The last destination combines the address of one flow with the port of another and matches
    // none, so of five frames only four are delivered. The unicast frame goes before the one for
    // the group, which fixes the order of the tags in the first stream's chunk.
    for (const sockaddr_in& destination : {unicast, other_port, group, plain, socket_address("239.1.1.1", 9)})
        rig.adapter.inject(packet.frame(destination));

    InputChunk chunk = first.next_chunk();
    ASSERT_EQ(chunk.packet_count, 2u);
    EXPECT_EQ(chunk.packet_info[0].flow_tag, 0u);
    EXPECT_EQ(chunk.packet_info[1].flow_tag, 0xFFFFFu);
    chunk = second.next_chunk();
    ASSERT_EQ(chunk.packet_count, 1u);
    EXPECT_EQ(chunk.packet_info[0].flow_tag, 5u);
    chunk = regular.next_chunk();
    ASSERT_EQ(chunk.packet_count, 1u);
    // The regular stream does not split, so header and payload lie next to each other in one
    // piece.
    EXPECT_EQ(regular.packet(chunk, 0), packet.header() + packet.payload());

    // A flow can be detached only by the stream that holds it, and only once. Of the three calls
    // just the middle one succeeds, which is why the line about leaving the group is counted once.
    EXPECT_EQ(second.detach(flow_to(group, 0xFFFFF)), 351u);
    ASSERT_EQ(first.detach(flow_to(group, 0xFFFFF)), 0u);
    EXPECT_EQ(first.detach(flow_to(group, 0xFFFFF)), 351u);
    EXPECT_EQ(rig.log.count("leaved MC group with IP 239.1.1.1"), 1u);
    // Detaching one flow must not disturb the other flow of the same stream.
    EXPECT_EQ(delivered(first, packet.frame(group)), 0u);
    EXPECT_EQ(delivered(first, packet.frame(unicast)), 1u);
}

TEST_F(DynamicSplit, AFlowWithASourceTakesOnlyThatSender)
{
    InputStream stream{split_stream()};
    ASSERT_EQ(stream.attach(flow_to(group, 0, "127.0.0.7")), 0u);
    EXPECT_TRUE(rig.log.has(LogLevel::debug, "with source multicast 127.0.0.7"));

    const VideoPacket packet{.srd_count = 2};
    // Both frames differ only in the sender's address, so the rule's source address alone decides.
    EXPECT_EQ(delivered(stream, packet.frame(group, "127.0.0.8")), 0u);
    rig.adapter.inject(packet.frame(group, "127.0.0.7"));
    expect_split(stream, stream.next_chunk(), {packet}, 32);
}

TEST_F(DynamicSplit, OnAVlanDeviceTakesOnlyThatVlan)
{
    constexpr const char* device = "127.0.0.3";
    InputStream stream{split_stream_on(device)};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);

    // 0 sends the frame untagged and 0x124 is the next ID. 0x301 is what remains of 0x123 if its
    // bytes are swapped and twelve bits kept (0x2301 & 0xFFF), so a mistake in byte order would
    // show.
    for (const uint16_t other_vlan : {0, 0x124, 0x301})
        EXPECT_EQ(delivered(stream, VideoPacket{}.frame(group, "127.0.0.9", other_vlan), device), 0u);
    expect_every_shape_split(stream, device, 0x123);
}

TEST_F(DynamicSplit, OnADeviceWhoseVlanIdHasNoTwelveBitIdTakesUntaggedFrames)
{
    constexpr const char* device = "127.0.0.4";
    InputStream stream{split_stream_on(device)};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);

    expect_every_shape_split(stream, device, 0);
}

TEST_F(DynamicSplit, RefusesFlowsThatItCannotMatchAndLeavesNothingOfThem)
{
    // The owner makes the first case a duplicate: its flow has tag 1 and the refused one tag 2, so
    // the tag does not tell flows apart.
    InputStream owner{split_stream()};
    InputStream stream{split_stream()};
    ASSERT_EQ(owner.attach(flow_to(group, 1)), 0u);
    // The stream makes its queues at its first attach. Doing that before the objects are counted
    // leaves the refused attaches with nothing legitimate to add.
    ASSERT_EQ(stream.attach(flow_to(socket_address("239.1.1.2", 5004))), 0u);
    const auto with_source_port = [](const char* source) {
        // The nonzero source port is what gets these flows refused. A source address alone is
        // accepted, as the test with one sender shows.
        return kvx_in_flow_attr{group, socket_address(source, 4000)};
    };
    const struct {
        kvx_in_flow_attr flow;
        kvx_status_t status;
        const char* line;
    } cases[]{
        {flow_to(group, 2), 351, "The following rule already exist L2"},
        {with_source_port("0.0.0.0"), 351, "Failed to find flow group of type 2"},
        {with_source_port("127.0.0.7"), 351, "Failed to find flow group of type 3"},
        {flow_to(socket_address("0.0.0.0", 5004)), 352, "Unsupported permutation of source/destination"},
    };

    // Equal counts after each refusal mean that an attach which fails half way has taken back what
    // it had created.
    const auto objects = rig.adapter.live_objects();
    for (const auto& refused : cases) {
        EXPECT_EQ(stream.attach(refused.flow), refused.status) << refused.line;
        EXPECT_EQ(rig.log.count(refused.line), 1u) << refused.line;
        EXPECT_EQ(rig.adapter.live_objects(), objects) << refused.line;
    }
}

TEST_F(DynamicSplit, OfTwoStreamsThatAttachOneFlowAtOnceOneIsRefused)
{
    for (int round = 0; round < 20; ++round) {
        // Each makes its queues between asking whether the flow is free and attaching it.
        InputStream streams[2]{InputStream{split_stream()}, InputStream{split_stream()}};
        kvx_status_t statuses[2]{};
        // Holds both threads until each has arrived, so that the attaches overlap as closely as
        // possible. A latch cannot be reset, so each round makes its own.
        std::latch start{2};
        const auto attach = [&](size_t i) {
            start.arrive_and_wait();
            // Each thread writes only its own element, so the array needs no lock.
            statuses[i] = streams[i].attach(flow_to(group));
        };
        std::thread rival{attach, 1};
        attach(0);
        // The join has to come before the statuses are read, and before the objects that the
        // lambda captured by reference go out of scope.
        rival.join();

        // Either thread may win, so the order of the statuses is left open. The frame is then
        // looked for at whichever stream got 0.
        ASSERT_THAT(statuses, testing::UnorderedElementsAre(0u, 351u));
        EXPECT_EQ(delivered(streams[statuses[0] == 0 ? 0 : 1], VideoPacket{}.frame(group)), 1u);
    }
}

} // namespace
} // namespace kestrova::test
