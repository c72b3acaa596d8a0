// Frames from the wire, through the exports, into the application's memory.
#include "core/library_context.h"
#include "platform/time.h"
#include "rig/input_stream.h"
#include "rig/rig.h"
#include "runtime/registries.h"
#include "statistics/session_stat.h"

#include <gmock/gmock.h>
#include <thread>

namespace kestrova::test {
namespace {

using testing::ElementsAre;

const sockaddr_in peer = socket_address("127.0.0.9", 7000);
const sockaddr_in group = socket_address("239.1.2.3", 5004);

class Receive : public testing::Test {
protected:
    void arrive(uint32_t sequence, size_t size = 200)
    {
        arrive(udp_frame(peer, group, rtp_packet(sequence, size)));
    }
    void arrive(const Bytes& frame) { rig_.adapter.inject(frame); }

    void arrive_in_order(uint32_t first, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            arrive(first + i, 20);
    }

    static std::vector<uint32_t> tags_of(const InputChunk& chunk)
    {
        std::vector<uint32_t> tags;
        for (size_t i = 0; i < chunk.packet_count; ++i)
            tags.push_back(chunk.packet_info[i].flow_tag);
        return tags;
    }

    Rig rig_{{.devices = {{.ip = "127.0.0.2", .vlan_id = 100}}}};
};

TEST_F(Receive, SplitsATaggedFrameBehindItsLongerNetworkHeader)
{
    InputStream payload{{.header_size = 20, .nic = "127.0.0.2"}};
    InputStream raw{{.rx_type = KVX_RAW_PACKET, .header_size = 20, .nic = "127.0.0.2"}};
    ASSERT_EQ(payload.attach(flow_to(group)), 0u);
    ASSERT_EQ(raw.attach(flow_to(group)), 0u);

    const Bytes frame = udp_frame(peer, group, rtp_packet(1, 220), 100);
    rig_.adapter.inject(frame, rig_.port_of("127.0.0.2"));

    const InputChunk payload_chunk = payload.next_chunk();
    ASSERT_EQ(payload_chunk.packet_count, 1u);
    EXPECT_EQ(payload.packet(payload_chunk, 0), rtp_packet(1, 220));
    const InputChunk raw_chunk = raw.next_chunk();
    ASSERT_EQ(raw_chunk.packet_count, 1u);
    EXPECT_EQ(raw.header_stride(), 66);
    EXPECT_EQ(raw.packet(raw_chunk, 0), frame);
}

TEST_F(Receive, TakesTheFlowsThatAreAttachedAndTagsThem)
{
    const sockaddr_in unicast = socket_address("127.0.0.1", 5004);
    const sockaddr_in specific = socket_address("232.1.2.3", 5004);
    const auto send_one_of_each = [&] {
        for (const sockaddr_in& source : {peer, socket_address("127.0.0.8", 7000)}) {
            for (const sockaddr_in& to : {group, unicast, specific, socket_address("239.1.2.3", 5006)})
                arrive(udp_frame(source, to, rtp_packet(0, 100)));
        }
    };
    for (const Family family : {Family::legacy, Family::versioned}) {
        InputStream stream{{.family = family}};
        EXPECT_EQ(stream.next_chunk().status, 34u);
        ASSERT_EQ(stream.attach(flow_to(group, 1)), 0u);
        ASSERT_EQ(stream.attach(flow_to(unicast, 0xFFFFF)), 0u);
        ASSERT_EQ(stream.attach(flow_to(specific, 3, "127.0.0.9")), 0u);
        EXPECT_EQ(stream.attach(flow_to(group, 1)), 351u);
        send_one_of_each();
        EXPECT_THAT(tags_of(stream.next_chunk()), ElementsAre(1, 0xFFFFF, 3, 1, 0xFFFFF));

        EXPECT_EQ(stream.detach(flow_to(group, 2)), 351u);
        ASSERT_EQ(stream.detach(flow_to(group, 1)), 0u);
        ASSERT_EQ(stream.detach(flow_to(unicast, 0xFFFFF)), 0u);
        send_one_of_each();
        EXPECT_THAT(tags_of(stream.next_chunk()), ElementsAre(3));

        ASSERT_EQ(stream.detach(flow_to(specific, 3, "127.0.0.9")), 0u);
        EXPECT_EQ(stream.next_chunk().status, 34u);
    }
    EXPECT_TRUE(rig_.log.has(LogLevel::error,
                             "Found existing flow with local address 239.1.2.3 local port 5004 "
                             "remote address 0.0.0.0 remote port 0 flow tag 1 "));
}

TEST_F(Receive, TakesManyFlowsAttachedFromTwoThreads)
{
    constexpr uint32_t flows = 200;
    const auto destination = [](uint32_t tag) {
        return socket_address("127.0.0.1", static_cast<uint16_t>(6000 + tag));
    };
    InputStream stream;
    const auto attach_every_other = [&](uint32_t first) {
        for (uint32_t tag = first; tag <= flows; tag += 2)
            EXPECT_EQ(stream.attach(flow_to(destination(tag), tag)), 0u);
    };
    std::thread odd{attach_every_other, 1};
    std::thread even{attach_every_other, 2};
    // The reader is already there while the first attach makes the queues.
    for (int turn = 0; turn < 100'000 && stream.next_chunk().status == 34; ++turn)
        std::this_thread::yield();
    odd.join();
    even.join();

    std::vector<uint32_t> sent;
    for (uint32_t tag = flows; tag > 0; --tag) {
        arrive(udp_frame(peer, destination(tag), rtp_packet(tag, 100)));
        sent.push_back(tag);
    }
    EXPECT_EQ(tags_of(stream.next_chunk()), sent);
}

TEST_F(Receive, CutsChunksByTheirModeration)
{
    struct Case {
        uint32_t arriving;
        size_t min;
        size_t max;
        uint32_t count;
        uint32_t end_flags;
    };
    const Case cases[] = {
        {0, 0, 100, 0, 0},      {3, 0, 0, 1, 0},     {0, 0, 100, 2, 0},
        {130, 10, 100, 100, 1}, {0, 10, 100, 30, 0}, {5, 5, 5, 5, 1},
    };
    for (const Family family : {Family::legacy, Family::versioned}) {
        InputStream stream{{.family = family}};
        ASSERT_EQ(stream.attach(flow_to(group)), 0u);
        uint32_t sent = 0;
        uint32_t taken = 0;
        for (const Case& c : cases) {
            arrive_in_order(std::exchange(sent, sent + c.arriving), c.arriving);
            const InputChunk chunk = stream.next_chunk(c.min, c.max);
            EXPECT_EQ(std::tuple(chunk.status, chunk.packet_count, chunk.end_flags),
                      std::tuple(0u, c.count, c.end_flags));
            if (chunk.packet_count == 0)
                EXPECT_EQ(chunk.payload_ptr, nullptr);
            else
                EXPECT_EQ(stream.packet(chunk, 0), rtp_packet(taken, 20));
            taken += chunk.packet_count;
        }
    }
}

TEST_F(Receive, WaitsForTheMinimumUntilTheTimeoutOrASignal)
{
    InputStream stream;
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);

    arrive_in_order(0, 4);
    const uint64_t start = platform::monotonic_time_ns();
    InputChunk chunk = stream.next_chunk(10, 100, 3000);
    EXPECT_GE(platform::monotonic_time_ns() - start, 3'000'000u);
    EXPECT_EQ(std::pair(chunk.status, chunk.packet_count), std::pair(0u, 4u));

    std::thread sender{[&] { arrive_in_order(4, 200); }};
    EXPECT_EQ(stream.next_chunk(200, 300, -1).packet_count, 200u);
    sender.join();

    // Whether the signal comes before the call or during it, the call ends.
    std::thread console{[] {
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
        library_context().signal_received = true;
    }};
    EXPECT_THAT(stream.next_chunk(1, 100).status, testing::AnyOf(0u, 500u));
    console.join();
    EXPECT_EQ(stream.next_chunk().status, 500u);
    EXPECT_EQ(stream.attach(flow_to(group, 1)), 500u);
    EXPECT_EQ(stream.detach(flow_to(group)), 0u);
    library_context().signal_received = false;
}

TEST_F(Receive, StampsPacketsWithTheirArrival)
{
    for (const uint32_t format : {KVX_TS_RAW_TICKS, KVX_TS_RAW_NANOSECONDS}) {
        InputStream stream{{.timestamp_format = format}};
        ASSERT_EQ(stream.attach(flow_to(group)), 0u);
        const auto start = static_cast<double>(rig_.now());
        for (uint32_t i = 0; i < 100; ++i) {
            arrive(i);
            rig_.run_for(4096);
        }
        const InputChunk chunk = stream.next_chunk();
        ASSERT_EQ(chunk.packet_count, 100u);
        EXPECT_DOUBLE_EQ(static_cast<double>(chunk.first_timestamp), start);
        EXPECT_EQ(chunk.packet_info[70].timestamp - chunk.first_timestamp, 70u * 4096);
        EXPECT_EQ(chunk.last_timestamp - chunk.first_timestamp, 99u * 4096);
    }
}

TEST(ReceiveClock, StampsPacketsWithTheRealTimeClock)
{
    Rig rig{{.env = {{"KESTROVA_ENABLE_PTP_HW_RT_CLOCK", "1"}}}};
    InputStream stream{{.family = Family::versioned, .timestamp_format = KVX_TS_RTC_NANOSECONDS}};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    rig.run_for(2'999'999'937);
    rig.adapter.inject(udp_frame(peer, group, rtp_packet(0, 100)));

    const InputChunk chunk = stream.next_chunk();
    ASSERT_EQ(chunk.packet_count, 1u);
    EXPECT_EQ(chunk.first_timestamp, rig.now());
    EXPECT_EQ(chunk.packet_info[0].timestamp, rig.now());
}

TEST_F(Receive, NumbersEachChunksInfoFromZeroThoughTheLastWasNotFetched)
{
    InputStream stream{{.family = Family::versioned}};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    kvn_input_chunk_handle handle;
    kvn_input_init_chunk_handle_v1(&handle, stream.id());
    for (const size_t size : {100, 150}) {
        arrive(0, size);
        ASSERT_EQ(kvn_input_get_next_chunk_v1(&handle), 0u);
    }
    EXPECT_EQ(kvn_input_get_packet_info_v1(&handle, 0)->payload_size, 150);
}

TEST_F(Receive, EndsAChunkAtADamagedFrameAndGoesOn)
{
    const Bytes good = udp_frame(peer, group, rtp_packet(99, 220));
    Bytes bad_udp_sum = good;
    bad_udp_sum.back() ^= 1;
    Bytes bad_ip_sum = good;
    bad_ip_sum[22] ^= 1;
    const Bytes truncated{good.begin(), good.end() - 100};

    InputStream stream{{.memory = InputMemory::application, .header_size = 20}};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    for (const Bytes& damaged : {bad_udp_sum, bad_ip_sum, truncated}) {
        arrive_in_order(0, 5);
        arrive(damaged);
        arrive(good);

        InputChunk chunk = stream.next_chunk(100, 100);
        ASSERT_EQ(std::pair(chunk.status, chunk.packet_count), std::pair(37u, 5u));
        EXPECT_EQ(stream.packet(chunk, 4), rtp_packet(4, 20));
        chunk = stream.next_chunk();
        ASSERT_EQ(std::pair(chunk.status, chunk.packet_count), std::pair(0u, 1u));
        EXPECT_EQ(stream.packet(chunk, 0), rtp_packet(99, 220));
    }

    size_t streams = 0;
    for_each_session_stat([&](session_stat& statistics) {
        ++streams;
        EXPECT_EQ(statistics.received.packets.value(), 18u);
        EXPECT_EQ(statistics.received.bytes.value(), 15u * 62 + 3 * 262);
        EXPECT_EQ(statistics.received.unusable_completions.value(), 3u);
        EXPECT_EQ(statistics.received.strides_used_in_wqe.value(), 21u);
        EXPECT_EQ(statistics.chunks.packets.value(), 18u);
    });
    EXPECT_EQ(streams, 1u);
}

TEST_F(Receive, KeepsShortAndLongPacketsInsideTheLastStride)
{
    // The adapter's stride is 512 bytes, of which 42 + 20 + 200 are kept.
    InputStream stream{{.memory = InputMemory::application, .header_size = 20}};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    arrive_in_order(0, 4094);
    ASSERT_EQ(stream.next_chunk().packet_count, 4094u);

    arrive(1, 14);
    arrive(2, 471);
    arrive(3, 470);
    const InputChunk chunk = stream.next_chunk();
    ASSERT_EQ(std::tuple(chunk.status, chunk.packet_count, chunk.end_flags), std::tuple(0u, 2u, 1u));
    EXPECT_EQ(chunk.packet_info[0].payload_size, 0);
    EXPECT_EQ(chunk.packet_info[1].payload_size, 450);
    EXPECT_EQ(stream.packet(chunk, 1), rtp_packet(3, 220));
    EXPECT_EQ(rig_.adapter.drops(nibx::Drop::too_long), 1u);
}

TEST_F(Receive, LosesOnlyWhatDoesNotFitWhileNobodyPolls)
{
    InputStream stream{{.memory = InputMemory::application, .payload_size = 20}};
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    arrive_in_order(0, 5000);

    InputChunk chunk = stream.next_chunk();
    ASSERT_EQ(std::tuple(chunk.status, chunk.packet_count, chunk.end_flags), std::tuple(0u, 4096u, 1u));
    EXPECT_EQ(stream.packet(chunk, 0), rtp_packet(0, 20));
    EXPECT_EQ(stream.packet(chunk, 4095), rtp_packet(4095, 20));

    arrive(5000, 20);
    chunk = stream.next_chunk();
    ASSERT_EQ(chunk.packet_count, 1u);
    EXPECT_EQ(stream.packet(chunk, 0), rtp_packet(5000, 20));
}

TEST_F(Receive, ReportsAnErrorCompletionWithThePacketsBeforeIt)
{
    // The application's key covers only the first two strides of its area.
    const sockaddr_in nic = socket_address("127.0.0.1");
    const platform::Pages area = platform::allocate_pages(4096 * 256);
    kvx_in_memblock data{.ptr = area.get(), .max_size = 200};
    ASSERT_EQ(kvx_register_memory(area.get(), 512, nic.sin_addr, &data.mkey), 0u);
    kvx_in_buffer_attr attr{.data = &data, .attr_flags = KVX_IN_BUFFER_ATTR_DATA_MKEY};
    kvx_stream_id id;
    ASSERT_EQ(kvx_in_create_stream(KVX_RAW_PACKET, &nic, &attr, 0, 0, &id), 0u);
    const kvx_in_flow_attr flow = flow_to(group);
    ASSERT_EQ(kvx_in_attach_flow(id, &flow), 0u);
    arrive_in_order(0, 3);

    kvx_in_completion chunk{};
    EXPECT_EQ(kvx_in_get_next_chunk(id, 0, 100, 0, 0, &chunk), 31u);
    EXPECT_EQ(chunk.packet_count, 2u);
    EXPECT_TRUE(rig_.log.has(LogLevel::critical, "had a hardware issue RX poll failed"));
    EXPECT_EQ(area[512 + 12], 0);
    EXPECT_EQ(kvx_in_get_next_chunk(id, 0, 100, 0, 0, &chunk), 0u);
    EXPECT_EQ(chunk.packet_info, nullptr);
    EXPECT_EQ(kvx_in_destroy_stream(id), 0u);
}

TEST_F(Receive, LeavesNothingOnTheAdapterWhicheverDriverCallFails)
{
    const sockaddr_in nic = socket_address("127.0.0.1");
    const kvx_in_flow_attr flow = flow_to(group);
    {
        // What opening the device makes stays until clean-up.
        InputStream first;
        ASSERT_EQ(first.attach(flow), 0u);
    }
    const auto objects_of_the_device = rig_.adapter.live_objects();

    for (const uint64_t attr_flags : {0u, KVX_IN_BUFFER_ATTER_STREAM_RTP_SEQN_PLACEMENT_ORDER}) {
        bool failed = true;
        for (size_t call = 1; failed; ++call) {
            SCOPED_TRACE(call);
            kvx_in_memblock header{.min_size = 20, .max_size = 20};
            kvx_in_memblock data{.max_size = 200};
            kvx_in_buffer_attr attr{
                .num_of_elems = 64, .data = &data, .hdr = &header, .attr_flags = attr_flags};
            kvx_stream_id id;
            rig_.adapter.fail_call(call);
            // A second attempt with the same arguments is as good as a first.
            if (kvx_in_create_stream(KVX_UDP_PAYLOAD, &nic, &attr, 0, 0, &id) != 0) {
                ASSERT_EQ(data.ptr, nullptr);
                ASSERT_EQ(kvx_in_create_stream(KVX_UDP_PAYLOAD, &nic, &attr, 0, 0, &id), 0u);
            }
            if (kvx_in_attach_flow(id, &flow) != 0) {
                EXPECT_EQ(kvx_in_attach_flow(id, &flow), 0u);
            }
            failed = rig_.adapter.a_call_failed();
            rig_.adapter.fail_call(0);
            ASSERT_EQ(kvx_in_destroy_stream(id), 0u);
            ASSERT_EQ(rig_.adapter.live_objects(), objects_of_the_device);
        }
    }
}

} // namespace
} // namespace kestrova::test
