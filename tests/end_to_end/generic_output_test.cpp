// Generic output streams, judged by the frames that leave the adapter.
#include "rig/generic_stream.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using Frames = std::vector<nibx::SentFrame>;
using Packets = std::vector<GenericPacket>;

/// Where the fields of an untagged frame lie.
constexpr size_t tos_at = 15;
constexpr size_t destination_at = 30;
constexpr size_t port_at = 36;
constexpr size_t udp_length_at = 38;
constexpr size_t payload_at = 42;

std::string hex(const nibx::SentFrame& frame, size_t first, size_t count)
{
    return fmt::format("{:02x}",
                       fmt::join(&frame.bytes.at(first), &frame.bytes.at(first + count - 1) + 1, ""));
}

size_t be16(const nibx::SentFrame& frame, size_t at)
{
    return frame.bytes.at(at) * 256u + frame.bytes.at(at + 1);
}

std::string payload(const nibx::SentFrame& frame)
{
    const std::string rest(frame.bytes.begin() + payload_at, frame.bytes.end());
    return rest.substr(0, be16(frame, udp_length_at) - 8);
}

/// "MAC address:port payload"
std::string summary(const nibx::SentFrame& frame)
{
    const uint8_t* const ip = &frame.bytes.at(destination_at);
    return fmt::format("{} {}:{} {}", hex(frame, 0, 6), fmt::join(ip, ip + 4, "."), be16(frame, port_at),
                       payload(frame));
}

int tos(const nibx::SentFrame& frame)
{
    return frame.bytes.at(tos_at);
}

template <typename Read>
auto each(const Frames& frames, Read read)
{
    std::vector<decltype(read(frames.front()))> values;
    for (const nibx::SentFrame& frame : frames)
        values.push_back(read(frame));
    return values;
}

std::vector<uint64_t> gaps(const Frames& frames)
{
    std::vector<uint64_t> between;
    for (size_t i = 1; i < frames.size(); ++i)
        between.push_back(frames[i].departure_ns - frames[i - 1].departure_ns);
    return between;
}

/// So many packets of 1000 bytes a second.
kvn_output_gen_rate rate_of(uint64_t packets, uint32_t max_burst = 1)
{
    return {.bits_per_second = packets * 8000, .max_burst = max_burst, .typical_packet_size = 1000};
}

const Packets four_packets(4, {std::string(1000, 'x')});

class GenericRig : public testing::Test {
protected:
    /// Two chunks of four packets, unless a test asks for more.
    explicit GenericRig(const std::string& stream_size = "8")
        : rig{{.env = {{"KESTROVA_OUT_STREAM_SIZE_IN_PKTS", stream_size}},
               .devices = {{"127.0.0.2"}, {"127.0.0.3", 100}, {"127.0.0.4", 4096}}}}
    {
        rig.adapter.keep_sent_frames();
    }

    Frames sent_within(uint64_t duration = 0)
    {
        rig.run_for(duration);
        return rig.adapter.take_sent_frames();
    }

    Rig rig;
};

class GenericOutput : public GenericRig, public testing::WithParamInterface<Family> {
protected:
    using GenericRig::GenericRig;

    bool legacy() const { return GetParam() == Family::legacy; }

    GenericOptions options{.family = GetParam()};
};

class LongGenericOutput : public GenericOutput {
protected:
    LongGenericOutput() : GenericOutput{"36000"} {}
};

using LegacyGenericCommit = GenericRig;
using GenericHandle = GenericRig;

INSTANTIATE_TEST_SUITE_P(, GenericOutput, testing::Values(Family::legacy, Family::versioned),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(, LongGenericOutput, testing::Values(Family::legacy, Family::versioned),
                         testing::PrintToStringParamName());

TEST_P(GenericOutput, EveryByteOfAFrameIsRight)
{
    const struct {
        const char* device;
        std::string headers;
    } cases[] = {
        {"127.0.0.2", "01005e010203"
                      "024b56000001"
                      "0800"
                      "45890038000040004011c9a57f000002ef810203"
                      "0fa0138c00247710"},
        {"127.0.0.3", "01005e010203"
                      "024b56000002"
                      "8100a064"
                      "0800"
                      "45890038000040004011c9a47f000003ef810203"
                      "0fa0138c0024770f"},
        // The host's VLAN id 4096 has no bit in the 12 of a tag.
        {"127.0.0.4", "01005e010203"
                      "024b56000003"
                      "0800"
                      "45890038000040004011c9a37f000004ef810203"
                      "0fa0138c0024770e"},
    };
    const sockaddr_in group = socket_address("239.129.2.3", 5004);
    for (const auto& [device, headers] : cases) {
        for (const bool connected : {true, false}) {
            SCOPED_TRACE(fmt::format("{}, connected: {}", device, connected));
            options.local = socket_address(device, 4000);
            options.remote = connected ? std::optional{group} : std::nullopt;
            options.qos = {.dscp = 34, .pcp = 5};
            options.ecn = 1;
            GenericStream stream{rig, options};

            const Packets packets{{"a payload of 24 bytes...", "HDR:"}, {"HDR:a payload of 24 bytes..."}};
            ASSERT_EQ(stream.send(packets, 0, connected ? std::nullopt : std::optional{group}), 0u);

            const Frames frames = sent_within();
            ASSERT_EQ(frames.size(), 2u);
            const auto header_size = static_cast<ptrdiff_t>(headers.size() / 2);
            for (const nibx::SentFrame& frame : frames) {
                EXPECT_EQ(frame.port, rig.port_of(device));
                EXPECT_EQ(hex(frame, 0, header_size), headers);
                EXPECT_EQ(std::string(frame.bytes.begin() + header_size, frame.bytes.end()),
                          "HDR:a payload of 24 bytes...");
            }
        }
    }
}

TEST_P(GenericOutput, AUnicastDestinationGetsItsNeighboursAddress)
{
    options.local = socket_address("127.0.0.2");
    options.remote = socket_address("127.0.0.9", 7000);
    GenericStream stream{rig, options};
    sockaddr_in local{};
    ASSERT_EQ(kvx_out_query_address(stream.id(), 0, &local, nullptr), 0u);

    ASSERT_EQ(stream.send({{"a"}}), 0u);

    const Frames frames = sent_within();
    ASSERT_THAT(each(frames, summary), ElementsAre("02eeeeeeeeee 127.0.0.9:7000 a"));
    EXPECT_NE(local.sin_port, 0);
    EXPECT_EQ(be16(frames[0], port_at - 2), ntohs(local.sin_port));
}

TEST_P(GenericOutput, AReusedChunkKeepsNothingOfItsLastFill)
{
    options.remote.reset();
    GenericStream stream{rig, options};
    const sockaddr_in first = socket_address("239.1.2.3", 6000);
    const sockaddr_in second = socket_address("224.200.4.5", 6002);
    for (int chunk = 0; chunk < 2; ++chunk)
        ASSERT_EQ(stream.send(Packets(4, {"a long payload", "a header"}), 0, first), 0u);
    EXPECT_THAT(each(sent_within(), summary), Each("01005e010203 239.1.2.3:6000 a headera long payload"));

    ASSERT_EQ(stream.send({{"b"}, {"c", "h"}}, 0, second), 0u);

    EXPECT_THAT(each(sent_within(), summary),
                ElementsAre("01005e480405 224.200.4.5:6002 b", "01005e480405 224.200.4.5:6002 hc"));
}

TEST_P(GenericOutput, AChunksDestinationDoesNotOutlastItsCommitOnAConnectedStream)
{
    GenericStream stream{rig, options};

    ASSERT_EQ(stream.send({{"a"}}, 0, socket_address("239.9.9.9", 9)), 0u);

    // Only the legacy family lets a chunk overrule its stream.
    EXPECT_THAT(each(sent_within(), summary),
                ElementsAre(legacy() ? "01005e090909 239.9.9.9:9 a" : "01005e010203 239.1.2.3:5004 a"));
    EXPECT_EQ(rig.log.count("The remote address of the chunk will be ignored"), legacy() ? 0u : 1u);
    for (int chunk = 0; chunk < 4; ++chunk) {
        ASSERT_EQ(stream.send({{"b"}}), 0u);
        EXPECT_THAT(each(sent_within(), summary), ElementsAre("01005e010203 239.1.2.3:5004 b"));
    }
}

TEST_P(GenericOutput, ARefusedChunkSendsNothingAndCostsNothing)
{
    options.remote.reset();
    GenericStream stream{rig, options};
    const sockaddr_in group = socket_address("239.1.2.3", 6000);
    // 42 bytes of network header and the default of 64 more take a stride of 128.
    const struct {
        const char* what;
        Packets packets;
        std::optional<sockaddr_in> destination;
        kvx_status_t legacy_status;
        kvx_status_t versioned_status;
    } cases[] = {
        {"no destination", {{"a"}}, std::nullopt, 354, 350},
        {"a unicast destination", {{"a"}}, socket_address("127.0.0.9", 6000), 350, 350},
        {"no packet", {}, group, 350, 20},
        {"more packets than a chunk holds", Packets(5, {"a"}), group, 350, 350},
        {"a header beyond its stride", {{"a"}, {"a", std::string(87, 'h')}}, group, 350, 350},
        {"too long for IPv4", {{std::string(65508, 'p')}}, group, 350, 350},
        {"too long with its header", {{std::string(65500, 'p'), "12345678"}}, group, 350, 350},
    };
    for (const auto& refused : cases) {
        EXPECT_EQ(stream.send(refused.packets, 0, refused.destination),
                  legacy() ? refused.legacy_status : refused.versioned_status)
            << refused.what;
        EXPECT_THAT(sent_within(), IsEmpty()) << refused.what;
    }

    const std::string longest_header(86, 'h');
    EXPECT_EQ(stream.send({{"a", longest_header}}, 0, group), 0u);
    EXPECT_EQ(stream.send({{"b"}}, 0, group), 0u);
    EXPECT_THAT(each(sent_within(), payload), ElementsAre(longest_header + "a", "b"));
}

TEST_P(GenericOutput, EachChunkLeavesAtItsSendTime)
{
    GenericStream stream{rig, options};
    const uint64_t start = rig.now();
    ASSERT_EQ(stream.send({{"first"}}, start + 5'000'000), 0u);
    ASSERT_EQ(stream.send({{"second"}}, start + 7'000'000), 0u);

    EXPECT_THAT(sent_within(4'999'999), IsEmpty());
    EXPECT_EQ(stream.send({{"no chunk is free"}}), legacy() ? 24u : 22u);
    const Frames frames = sent_within(10'000'000);

    ASSERT_THAT(each(frames, payload), ElementsAre("first", "second"));
    EXPECT_EQ(frames[0].departure_ns, start + 5'000'000);
    EXPECT_EQ(frames[1].departure_ns, start + 7'000'000);
}

TEST_P(GenericOutput, AChunkWithoutATimeDoesNotTakeAWaitingOneAlongEarly)
{
    GenericStream stream{rig, options};
    ASSERT_EQ(stream.send({{"timed"}}, rig.now() + 5'000'000), 0u);
    ASSERT_EQ(stream.send({{"at once"}}), 0u);

    EXPECT_THAT(sent_within(4'999'999), IsEmpty());
    EXPECT_THAT(each(sent_within(1), payload), ElementsAre("timed", "at once"));
}

TEST_P(GenericOutput, OnlyTheLegacyFamilyRefusesATimeThatHasPassed)
{
    GenericStream stream{rig, options};

    EXPECT_EQ(stream.send({{"late"}}, rig.now() - 1), legacy() ? 352u : 0u);
    EXPECT_EQ(stream.send({{"just in time"}}, rig.now()), 0u);

    EXPECT_EQ(sent_within().size(), legacy() ? 1u : 2u);
}

TEST_P(GenericOutput, TheRateCountsPayloadAndBurstsAreHalfTheMaximum)
{
    for (const char* device : {"127.0.0.2", "127.0.0.3"}) {
        options.local = socket_address(device);
        options.rate = rate_of(1000, 4);
        GenericStream stream{rig, options};

        ASSERT_EQ(stream.send(four_packets), 0u);
        ASSERT_EQ(stream.send(four_packets), 0u);

        EXPECT_THAT(gaps(sent_within(10'000'000)), ElementsAre(0, 2'000'000, 0, 2'000'000, 0, 2'000'000, 0))
            << device;
    }
}

TEST_P(GenericOutput, ARateChangeWaitsForTheChunksInFlight)
{
    const auto change_rate = legacy() ? kvx_out_modify_gen_stream_rate : kvn_output_gen_update_rate_v1;
    options.rate = rate_of(1000);
    GenericStream stream{rig, options};
    ASSERT_EQ(stream.send(four_packets), 0u);

    const kvn_output_gen_rate overruled = rate_of(10);
    const kvn_output_gen_rate faster = rate_of(10'000);
    ASSERT_EQ(change_rate(stream.id(), &overruled), 0u);
    ASSERT_EQ(change_rate(stream.id(), &faster), 0u);
    EXPECT_TRUE(rig.log.has(LogLevel::warning, "Disregarding previous change rate request"));
    rig.run_for(2'500'000);
    EXPECT_EQ(stream.send(four_packets), 29u);
    EXPECT_THAT(gaps(sent_within(10'000'000)), ElementsAre(1'000'000, 1'000'000, 1'000'000));

    ASSERT_EQ(stream.send(four_packets), 0u);
    EXPECT_THAT(gaps(sent_within(10'000'000)), ElementsAre(100'000, 100'000, 100'000));

    ASSERT_EQ(change_rate(stream.id(), nullptr), 0u);
    ASSERT_EQ(stream.send(four_packets), 0u);
    EXPECT_THAT(gaps(sent_within(10'000'000)), ElementsAre(0, 0, 0));
}

TEST_P(GenericOutput, AnIdleStreamTakesARateAtOnceUnlessItLacksAPacketSize)
{
    GenericStream stream{rig, options};
    const kvn_output_gen_rate rate = rate_of(2000);
    const kvn_output_gen_rate without_size{.bits_per_second = 1'000'000};

    EXPECT_EQ(kvx_out_modify_gen_stream_rate(stream.id(), &rate), 0u);
    EXPECT_EQ(kvx_out_modify_gen_stream_rate(stream.id(), &without_size), 352u);

    ASSERT_EQ(stream.send(four_packets), 0u);
    EXPECT_THAT(gaps(sent_within(10'000'000)), ElementsAre(500'000, 500'000, 500'000));
}

TEST_P(GenericOutput, DscpAndEcnChangeFromTheNextCommitOn)
{
    const auto change_dscp = legacy() ? kvx_out_modify_common_stream_qos_dscp : kvn_output_update_dscp_v1;
    const auto change_ecn = legacy() ? kvx_out_modify_common_stream_ecn : kvn_output_update_ecn_v1;
    options.qos = {.dscp = 34};
    options.ecn = 1;
    GenericStream stream{rig, options};

    ASSERT_EQ(stream.send({{"committed before"}}, rig.now() + 1000), 0u);
    ASSERT_EQ(change_dscp(stream.id(), 63), 0u);
    ASSERT_EQ(stream.send({{"committed after"}}, rig.now() + 2000), 0u);
    EXPECT_THAT(each(sent_within(2000), tos), ElementsAre(0x89, 0xFD));

    // The first change has not gone round yet. A chunk's later slots must get this one too.
    ASSERT_EQ(change_ecn(stream.id(), 2), 0u);
    for (const size_t count : {1, 1, 4, 4}) {
        ASSERT_EQ(stream.send(Packets(count, {"a"})), 0u);
        EXPECT_EQ(each(sent_within(), tos), std::vector<int>(count, 0xFE));
    }
    EXPECT_EQ(rig.log.count("End of dynamic chunk update"), 1u);
}

TEST_P(LongGenericOutput, AFullQueueLosesNothingWhileItsCountersWrap)
{
    constexpr size_t per_chunk = 1000;
    constexpr size_t total = 70 * per_chunk;
    options.packets_per_chunk = per_chunk;
    GenericStream stream{rig, options};
    size_t arrived = 0;
    size_t in_order = 0;
    rig.adapter.cut_wires();
    rig.adapter.set_tap(
        [&](const nibx::SentFrame& frame) { in_order += payload(frame) == std::to_string(arrived++); });

    std::vector<size_t> refused_at;
    for (size_t next = 0; next < total; next += per_chunk) {
        Packets packets;
        for (size_t number = next; number < next + per_chunk; ++number)
            packets.push_back({std::to_string(number)});
        kvx_status_t status = stream.send(packets);
        if (status == 24) {
            refused_at.push_back(next);
            rig.step();
            status = legacy() ? stream.send(packets) : kvn_output_gen_commit_chunk_v1(stream.handle(), 0);
        }
        ASSERT_EQ(status, 0u);
    }
    rig.step();

    // The queue has 32768 entries.
    EXPECT_THAT(refused_at, ElementsAre(32'000, 64'000));
    EXPECT_EQ(arrived, total);
    EXPECT_EQ(in_order, total);
    rig.adapter.set_tap({});
}

TEST_F(LegacyGenericCommit, ARelativeTimeCountsFromNowAndZeroStillMeansAtOnce)
{
    GenericStream stream{rig};
    const kvn_mem_region region = stream.place("a");
    const GenIovec piece{reinterpret_cast<uintptr_t>(region.addr), 1, region.mkey};
    const GenPacket packet{&piece, 1};
    const GenChunk chunk{&packet, 1};
    const uint64_t start = rig.now();

    ASSERT_EQ(kvx_out_commit_chunk(stream.id(), 0, &chunk, KVX_COMMIT_RELATIVE_TIME), 0u);
    ASSERT_EQ(kvx_out_commit_chunk(stream.id(), 3000, &chunk, KVX_COMMIT_RELATIVE_TIME), 0u);

    const Frames frames = sent_within(10'000);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].departure_ns, start);
    EXPECT_EQ(frames[1].departure_ns, start + 3000);
}

TEST_F(GenericHandle, HoldsNoChunkAfterItsCommit)
{
    GenericStream stream{rig};
    ASSERT_EQ(stream.send({{"once"}}), 0u);

    EXPECT_EQ(kvn_output_gen_commit_chunk_v1(stream.handle(), 0), 351u);
    EXPECT_EQ(stream.append({"into a chunk in flight"}), 351u);

    EXPECT_THAT(each(sent_within(), payload), ElementsAre("once"));
}

TEST_F(GenericHandle, GivesBackAChunkThatItNeverCommitted)
{
    GenericStream stream{rig};
    for (int taken = 0; taken < 5; ++taken) {
        ASSERT_EQ(kvn_output_gen_get_next_chunk_v1(stream.handle()), 0u);
        ASSERT_EQ(stream.append({"abandoned"}), 0u);
    }

    EXPECT_EQ(stream.send({{"a"}}), 0u);
    EXPECT_EQ(stream.send({{"b"}}), 0u);
    EXPECT_THAT(each(sent_within(), payload), ElementsAre("a", "b"));
}

TEST_F(GenericHandle, ARefusedPacketLeavesTheChunkAsItWas)
{
    GenericStream stream{rig, {.remote = std::nullopt}};
    const auto address_to = [&](const char* ip) {
        const sockaddr_in address = socket_address(ip, 6000);
        kvn_output_gen_set_chunk_remote_addr_v1(stream.handle(), &address);
    };

    address_to("239.0.0.9");
    ASSERT_EQ(kvn_output_gen_get_next_chunk_v1(stream.handle()), 0u);
    EXPECT_EQ(stream.append({"taking the chunk has cleared the address"}), 350u);
    address_to("239.0.0.1");
    EXPECT_EQ(stream.append({"a"}), 0u);
    EXPECT_EQ(stream.append({"its header is too long", std::string(87, 'h')}), 350u);
    address_to("239.0.0.2");
    EXPECT_EQ(stream.append({"b"}), 0u);
    ASSERT_EQ(kvn_output_gen_commit_chunk_v1(stream.handle(), 0), 0u);

    EXPECT_THAT(each(sent_within(), summary),
                ElementsAre("01005e000001 239.0.0.1:6000 a", "01005e000002 239.0.0.2:6000 b"));
}

TEST_F(GenericHandle, ABadKeyIsReportedAndTheStreamCanStillBeDestroyed)
{
    GenericStream stream{rig};
    kvn_mem_region region = stream.place("a");
    region.mkey ^= 0x100000;
    ASSERT_EQ(kvn_output_gen_get_next_chunk_v1(stream.handle()), 0u);
    ASSERT_EQ(kvn_output_gen_append_packet_to_chunk_v1(stream.handle(), &region, 1), 0u);
    ASSERT_EQ(kvn_output_gen_commit_chunk_v1(stream.handle(), 0), 0u);

    EXPECT_THAT(sent_within(), IsEmpty());
    EXPECT_EQ(kvx_out_destroy_stream(stream.id()), 31u);
    EXPECT_TRUE(rig.log.has(LogLevel::critical, "poll failed"));
}

} // namespace
} // namespace kestrova::test
