// What becomes of a media stream's chunks: their bytes, their round through the queues, and their failures.
#include "device/device_ids.h"
#include "rig/media_stream.h"
#include "runtime/tx_registry.h"
#include "support/event_waiter.h"

#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

constexpr uint64_t millisecond = 1'000'000;
constexpr uint64_t second = 1000 * millisecond;

const std::vector<SdpPath> two_paths = {{}, {"127.0.0.2", "239.4.5.6", 5002}};

std::shared_ptr<session_stat> statistics_of(const MediaStream& stream)
{
    return tx_registry()->find_session(stream.id)->statistics();
}

TEST(MediaHeaders, AreThoseOfEachPath)
{
    Rig rig{{.devices = {{"127.0.0.2"}, {"127.0.0.3", 100}}}};
    MediaTap tap{rig};
    MediaStream stream{rig,
                       {.sdp = make_sdp(raw_video(1080, "50"), {{"127.0.0.2", "127.0.0.9", 5000},
                                                                {"127.0.0.3", "239.129.2.3", 5002}}),
                        .sizes = {1000},
                        .app_header_size = 20}};
    const uint16_t ports[] = {0x5E21};
    stream.params.source_ports = ports;
    stream.params.source_port_count = 1;
    stream.params.ecn = 2;
    stream.qos = {.dscp = 34, .pcp = 5};
    ASSERT_EQ(stream.create(), 0u);
    stream.send();
    rig.run_for(second);
    ASSERT_TRUE(tap.saw_all(10, 5000));
    ASSERT_TRUE(tap.saw_all(10, 5002));

    // The duplicate was given no source port, and has the one that its socket was bound to.
    sockaddr_in local{};
    ASSERT_EQ(kvx_out_query_address(stream.id, 1, &local, nullptr), 0u);
    const uint16_t bound = ntohs(local.sin_port);
    EXPECT_NE(bound, 0);
    EXPECT_EQ(kvx_out_query_address(stream.id, 2, &local, nullptr), 351u);

    // The tap has checked the checksums.
    using testing::_;
    // clang-format off
    EXPECT_THAT(tap.first_headers(5000), testing::ElementsAre(
        0x02, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,  0x02, 0x4B, 0x56, 0, 0, 1,  0x08, 0x00,
        0x45, 0x8A, 0x04, 0x18,  0, 0, 0x40, 0,  64, 17, _, _,  127, 0, 0, 2,  127, 0, 0, 9,
        0x5E, 0x21, 0x13, 0x88,  0x04, 0x04, _, _));
    EXPECT_THAT(tap.first_headers(5002), testing::ElementsAre(
        0x01, 0x00, 0x5E, 1, 2, 3,  0x02, 0x4B, 0x56, 0, 0, 2,  0x81, 0x00, 0xA0, 0x64,  0x08, 0x00,
        0x45, 0x8A, 0x04, 0x18,  0, 0, 0x40, 0,  32, 17, _, _,  127, 0, 0, 3,  239, 129, 2, 3,
        bound >> 8, bound & 0xFF, 0x13, 0x8A,  0x04, 0x04, _, _));
    // clang-format on

    const auto statistics = statistics_of(stream);
    EXPECT_EQ(statistics->streams[0].bytes.value(), 10u * 1062);
    EXPECT_EQ(statistics->streams[1].bytes.value(), 10u * 1066);
    EXPECT_EQ(statistics->chunks.posts.value(), 2u);
    EXPECT_EQ(statistics->chunks.free_chunks.value(), 7u);
    EXPECT_EQ(statistics->chunks.poll_chunks.value(), 1u);
}

TEST(MediaStatistics, DescribeTheStream)
{
    Rig rig{{.env = {{"KESTROVA_ENABLE_STATISTICS", "1"}}, .devices = {{"127.0.0.2"}}}};
    const auto describe = [&](const std::string& sdp) {
        MediaStream stream{rig, {.sdp = sdp}};
        EXPECT_EQ(stream.create(), 0u);
        DescriptionRecord found;
        statistics_of(stream)->collect([&](const stat_record& record) {
            if (record.type == RecordType::description)
                found = reinterpret_cast<const DescriptionRecord&>(record);
        });
        return found;
    };
    const auto format = [](const DescriptionRecord& r) {
        return std::tuple{r.stream_count, r.stream_type, r.height,    r.width,    r.scan_type, r.cmax,
                          r.frame_rate,   r.ptime,       r.bit_depth, r.channels, r.clock_rate};
    };

    const DescriptionRecord video =
        describe(make_sdp(raw_video(1080, "25", "; interlace; CMAX=2"), two_paths));
    EXPECT_THAT(format(video), testing::FieldsAre(2, 1, 1080, 1920, 1, 2, 25, 0, 0, 0, 90000));
    EXPECT_EQ(video.source[1].address.s_addr, ipv4("127.0.0.2").s_addr);
    EXPECT_EQ(video.destination[1].port, 5002);
    EXPECT_THAT(format(describe(make_sdp(audio("L24/48000/2", "0.125")))),
                testing::FieldsAre(1, 5, 0, 0, 0, 0, 0, 0.125, 24, 2, 48000));
}

TEST(MediaMemory, IsSentRightInEveryLayoutAndInOneEntryOnlyWhereThatIsPossible)
{
    using enum BlockMemory;
    const std::vector<uint16_t> one_size_a_chunk = {200, 200, 200, 200, 200, 300, 300, 300, 300, 300};
    const struct {
        const char* name;
        std::vector<MediaBlock> blocks;
        bool one_entry_a_chunk;
        std::vector<uint16_t> sizes = {200};
        uint16_t stride = 1280;
        uint16_t app_header_size = 0;
    } cases[] = {
        {"one block", {{4}}, true},
        {"the library's memory", {{3, library}, {1, library}}, true},
        {"short chunks", {{4}}, true, {200, 200, 200, 200, 0}},
        {"two blocks", {{3}, {1}}, false},
        {"both kinds of memory", {{3}, {1, library}}, false},
        {"padding between the library's blocks", {{3, library}, {1, library}}, false, {200}, 202},
        {"sizes that differ within a chunk", {{4}}, false, {200, 200, 200, 200, 150}},
        {"sizes that differ between chunks", {{4}}, false, one_size_a_chunk},
        {"application headers", {{3}, {1, library}}, false, {200}, 1280, 30},
    };
    Rig rig{{.env = {{"KESTROVA_ENABLE_MP_WQE", "1"}}, .devices = {{"127.0.0.2", 100}}}};
    for (const auto& layout : cases) {
        SCOPED_TRACE(layout.name);
        MediaTap tap{rig};
        MediaStream stream{rig,
                           {.sdp = make_sdp(raw_video(1080, "50"), two_paths),
                            .packets_per_chunk = 5,
                            .blocks = layout.blocks,
                            .sizes = layout.sizes,
                            .stride = layout.stride,
                            .app_header_size = layout.app_header_size}};
        ASSERT_EQ(stream.create(), 0u);
        for (int chunk = 0; chunk < 10; ++chunk)
            stream.send();
        rig.run_for(second);

        EXPECT_TRUE(tap.saw_all(stream.packets, 5000));
        EXPECT_TRUE(tap.saw_all(stream.packets, 5002));
        for (const TransmitRecord& record : statistics_of(stream)->streams)
            EXPECT_EQ(record.send_entries.value(), layout.one_entry_a_chunk ? 10 : stream.packets);
    }
}

TEST(MediaMemory, IsSentUnderTheApplicationsKeys)
{
    Rig rig{{.env = {{"KESTROVA_ENABLE_MP_WQE", "1"}}, .devices = {{"127.0.0.2"}}}};
    MediaTap tap{rig};
    MediaStream stream{rig, {.sdp = make_sdp(raw_video(1080, "50"), two_paths)}};
    kvx_mem_block& block = stream.blocks[0];
    ASSERT_EQ(kvx_register_memory(block.data_ptr, 80 * 1280, ipv4("127.0.0.1"), &block.data_mkey[0]), 0u);
    block.data_mkey[1] = KVN_MKEY_INVALID;
    stream.buffer.attr_flags = KVX_OUT_BUFFER_ATTR_DATA_MKEY;

    ASSERT_EQ(stream.create(), 0u);
    stream.send();
    rig.run_for(second);
    EXPECT_TRUE(tap.saw_all(10, 5000));
    EXPECT_TRUE(tap.saw_all(10, 5002));
    ASSERT_EQ(stream.destroy(), 0u);
    EXPECT_EQ(kvx_deregister_memory(block.data_mkey[0], ipv4("127.0.0.1")), 0u);
}

TEST(MediaMemory, UnderABadKeyFailsEachChunkAndLetsTheStreamGo)
{
    Rig rig;
    MediaTap tap{rig};
    MediaStream stream{rig, {.app_header_size = 20}};
    stream.blocks[0].data_mkey[0] = 0xBAD00;
    stream.buffer.attr_flags = KVX_OUT_BUFFER_ATTR_DATA_MKEY;
    ASSERT_EQ(stream.create(), 0u);
    stream.send();
    stream.send();
    rig.run_for(second);

    EXPECT_EQ(stream.take(), 31u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "CQE error"));
    EXPECT_EQ(stream.destroy(), 31u);
    EXPECT_EQ(stream.destroy(), 0u);
    EXPECT_TRUE(tap.saw_all(0));
}

TEST(MediaQueue, LosesNothingWhenItIsFullOrItsCounterWraps)
{
    Rig rig;
    MediaTap tap{rig};
    MediaStream stream{rig,
                       {.packets_per_frame = 3000,
                        .packets_per_chunk = 1000,
                        .blocks = {{40}},
                        .sizes = {16},
                        .stride = 16}};
    ASSERT_EQ(stream.create(), 0u);

    // Ten frames with their gaps of 125 dummies, and one more chunk, fit into 32768 entries.
    for (int chunk = 0; chunk < 31; ++chunk)
        stream.send();
    ASSERT_EQ(stream.take(), 0u);
    EXPECT_EQ(stream.commit(), 24u);
    EXPECT_EQ(stream.commit(), 24u);
    rig.run_for(10 * millisecond);
    EXPECT_EQ(stream.commit(), 0u);
    EXPECT_EQ(stream.commit(), 23u);

    stream.patience = 50 * millisecond;
    while (stream.packets < 72'000)
        ASSERT_NO_FATAL_FAILURE(stream.send());
    rig.run_for(second);
    EXPECT_TRUE(tap.saw_all(72'000));
}

TEST(MediaQueue, LosesNoCompletionWhenTheirCounterWraps)
{
    Rig rig;
    MediaTap tap{rig};
    MediaStream stream{rig,
                       {.sdp = make_sdp(ancillary()),
                        .packets_per_chunk = 1,
                        .blocks = {{2000}},
                        .sizes = {16},
                        .stride = 16}};
    ASSERT_EQ(stream.create(), 0u);
    while (stream.packets < 70'000)
        ASSERT_NO_FATAL_FAILURE(stream.send());
    rig.step();
    EXPECT_TRUE(tap.saw_all(70'000));
    EXPECT_EQ(stream.destroy(), 0u);
}

/// The duplicate's adapter needs dummies, so its queue is full one chunk before the primary's.
class UnevenPaths : public testing::Test {
protected:
    void SetUp() override
    {
        rig.adapter.set_device_ids(adapter_vendor_id, min_supported_device_id, rig.port_of("127.0.0.2"));
        ASSERT_EQ(rig.start(), 0u);
        ASSERT_EQ(stream.create(), 0u);
        for (int chunk = 0; chunk < 31; ++chunk)
            stream.send();
        ASSERT_EQ(stream.take(), 0u);
        ASSERT_EQ(stream.commit(rig.now() + second), 24u);
    }

    Rig rig{{.devices = {{"127.0.0.2"}}, .start = false}};
    MediaTap tap{rig};
    MediaStream stream{rig,
                       {.sdp = make_sdp(raw_video(1080, "4"), two_paths),
                        .packets_per_frame = 65536,
                        .packets_per_chunk = 1024,
                        .blocks = {{33}},
                        .sizes = {16},
                        .stride = 16}};
};

TEST_F(UnevenPaths, GetEachChunkOnceThroughARepeatedCommit)
{
    rig.run_for(10 * millisecond);
    ASSERT_EQ(stream.commit(), 0u);
    rig.run_for(2 * second);
    EXPECT_TRUE(tap.saw_all(32 * 1024, 5000));
    EXPECT_TRUE(tap.saw_all(32 * 1024, 5002));
}

TEST_F(UnevenPaths, KeepAHalfSentChunkFromTheApplicationUntilItHasLeft)
{
    ASSERT_EQ(kvx_out_cancel_unsent_chunks(stream.id), 0u);
    ASSERT_EQ(stream.take(), 0u);
    EXPECT_EQ(stream.last_chunk(), 32u);
    ASSERT_EQ(kvx_out_cancel_unsent_chunks(stream.id), 0u);

    rig.run_for(second / 2);
    EXPECT_EQ(stream.destroy(), 29u);
    rig.run_for(second);
    EXPECT_EQ(stream.destroy(), 0u);
    EXPECT_TRUE(tap.saw_all(32 * 1024, 5000));
    EXPECT_TRUE(tap.saw_all(31 * 1024, 5002));
}

TEST(MediaNotification, WakesTheApplicationForTheLastCompletionOnEitherPath)
{
    for (const char* lagging : {"127.0.0.1", "127.0.0.2"}) {
        SCOPED_TRACE(lagging);
        Rig rig{{.devices = {{"127.0.0.2"}}}};
        // After a hold-up one path's adapter catches up at once, and the other only gradually.
        rig.adapter.pace_as_on_a_real_wire(rig.port_of(lagging));
        MediaTap tap{rig};
        EventWaiter waiter;
        MediaStream stream{rig, {.sdp = make_sdp(audio("L24/48000/2", "0.125"), two_paths), .sizes = {300}}};
        ASSERT_EQ(stream.create(), 0u);
        HANDLE channel;
        ASSERT_EQ(kvx_get_event_channel(stream.id, &channel), 0u);

        // The application has sent its last chunk, and sleeps until it may close the stream.
        const uint64_t start = rig.now() + millisecond;
        stream.send(start);
        ASSERT_EQ(kvx_request_notification(stream.id, waiter.overlapped()), 0u);
        rig.run_until(start);
        // Nine of the ten packets are due, and the lag is less than a millisecond.
        const uint64_t resumed = start + 1100 * millisecond / 1000;
        rig.adapter.jump_to(resumed);
        rig.clock.set(resumed);
        rig.step();
        const bool primary_lags = std::string{lagging} == "127.0.0.1";
        ASSERT_EQ(tap.packets(primary_lags ? 5002 : 5000).size(), 9u);
        ASSERT_LT(tap.packets(primary_lags ? 5000 : 5002).size(), 9u);

        // The lagging path has caught up well within these naps.
        int naps = 0;
        while (true) {
            if (!waiter.wait(channel, 0)) {
                ASSERT_LT(++naps, 50) << "asleep, though the stream could be closed";
                rig.run_for(millisecond);
            } else if (stream.destroy() == KVX_OK) {
                break;
            } else {
                ASSERT_EQ(kvx_request_notification(stream.id, waiter.overlapped()), 0u);
            }
        }
    }
}

/// Eight chunks make two frames.
class MediaRound : public testing::TestWithParam<Family> {
protected:
    void SetUp() override { ASSERT_EQ(stream.create(), 0u); }

    /// The chunks that were sent, a digit each.
    std::string send(int chunks)
    {
        std::string order;
        for (int chunk = 0; chunk < chunks; ++chunk) {
            stream.send();
            order += std::to_string(stream.last_chunk());
        }
        return order;
    }

    kvx_status_t skip(size_t chunks)
    {
        return GetParam() == Family::versioned ? kvn_output_media_skip_chunks_v1(&stream.handle, chunks)
                                               : kvx_out_skip_chunks(stream.id, chunks);
    }

    Rig rig;
    MediaTap tap{rig};
    MediaStream stream{rig, {.app_header_size = 20, .family = GetParam()}};
};

TEST_P(MediaRound, HandsCancelledChunksOutAgainInTheirOrder)
{
    EXPECT_EQ(send(1), "0");
    for (int chunk = 1; chunk < 8; ++chunk)
        ASSERT_EQ(stream.take(), 0u);
    EXPECT_EQ(stream.take(), 22u);
    rig.run_for(second);
    EXPECT_EQ(stream.destroy(), 29u);

    ASSERT_EQ(kvx_out_cancel_unsent_chunks(stream.id), 0u);
    EXPECT_EQ(stream.commit(), 23u);
    stream.packets = 10;
    EXPECT_EQ(send(8), "12345670");
    rig.run_for(second);
    EXPECT_TRUE(tap.saw_all(90));
}

TEST_P(MediaRound, PassesOverSkippedChunksOnceAndStartsAFrameBehindThem)
{
    EXPECT_EQ(send(6), "012345");
    ASSERT_EQ(stream.take(), 0u);
    stream.packets = 60;
    ASSERT_EQ(skip(8 + 2), 0u);
    EXPECT_EQ(stream.take(), 22u) << "the chunk behind the two is still in flight";

    const uint64_t restart = rig.now() + 100 * millisecond;
    stream.send(restart);
    EXPECT_EQ(stream.last_chunk(), 0u);
    EXPECT_EQ(send(9), "123456701");

    rig.run_for(second);
    ASSERT_TRUE(tap.saw_all(160));
    EXPECT_EQ(tap.packets()[60].time, restart);
}

TEST_P(MediaRound, PassesOverSkippedChunksOnceWithNothingInFlight)
{
    ASSERT_EQ(skip(2), 0u);
    ASSERT_EQ(stream.take(), 0u);
    EXPECT_EQ(stream.last_chunk(), 2u);
    ASSERT_EQ(skip(3), 0u);
    EXPECT_EQ(send(11), "56701234567");
}

TEST_P(MediaRound, GivesEveryChunkANewTypeOfServiceAtItsNextCommit)
{
    send(2);
    ASSERT_EQ(kvx_out_modify_common_stream_qos_dscp(stream.id, 46), 0u);
    ASSERT_EQ(kvx_out_modify_common_stream_ecn(stream.id, 1), 0u);
    // The chunks that are skipped come round only after as many commits as there are chunks.
    ASSERT_EQ(skip(2), 0u);
    send(6);
    ASSERT_EQ(skip(2), 0u);
    send(6);
    EXPECT_EQ(rig.log.count("End of dynamic chunk update"), 0u);
    EXPECT_EQ(send(4), "2345");
    EXPECT_EQ(rig.log.count("End of dynamic chunk update"), 1u);
    rig.run_for(second);

    ASSERT_TRUE(tap.saw_all(180));
    for (const SeenPacket& packet : tap.packets())
        ASSERT_EQ(packet.tos, packet.number < 20 ? 0x00 : 0xB9) << "packet " << packet.number;
}

INSTANTIATE_TEST_SUITE_P(Media, MediaRound, testing::Values(Family::legacy, Family::versioned),
                         testing::PrintToStringParamName());

} // namespace
} // namespace kestrova::test
