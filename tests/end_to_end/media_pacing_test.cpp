// When the packets of each kind of media stream leave.
#include "device/device_ids.h"
#include "rig/media_stream.h"

#include <cmath>
#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

constexpr uint64_t millisecond = 1'000'000;

using Env = std::map<std::string, std::string>;

const Env short_pace_interval = {{"KESTROVA_VIDEO_PACE_INTERVAL", "130000"}};
const Env real_time_clock = {{"KESTROVA_ENABLE_PTP_HW_RT_CLOCK", "1"}};
const Env multi_packet = {{"KESTROVA_VIDEO_PACE_INTERVAL", "130000"}, {"KESTROVA_ENABLE_MP_WQE", "1"}};

const std::vector<SdpPath> two_paths = {{}, {"127.0.0.2", "239.4.5.6", 5002}};

/// An adapter without accurate pacing rounds its gaps, and the library makes up for that with dummies.
void start_library(Rig& rig, bool coarse_adapter)
{
    if (coarse_adapter)
        rig.adapter.set_device_ids(adapter_vendor_id, min_supported_device_id);
    ASSERT_EQ(rig.start(), 0u);
}

struct VideoCase {
    const char* name;
    SdpFormat format;
    double fields_per_second;
    uint32_t packets_per_frame;
    uint32_t packets_per_field;
    /// The share of a field's time in which its packets leave.
    double active_ratio;
    Env env = short_pace_interval;
    size_t fields = 24;
    size_t packets_per_chunk = 50;
    uint16_t payload_size = 600;
    /// Gaps and corrections come in whole dummies, so between anchors a packet may be off by this many.
    double packets_off = 1;
    bool coarse_adapter = false;
};

// Name, format, fields a second, packets a frame and a field, active ratio; then, where they differ:
// environment, fields, chunk size, payload size, tolerance, coarse adapter.
const VideoCase video_cases[] = {
    {"Progressive", raw_video(1080, "50"), 50, 350, 350, 0.96},
    {"Interlaced", raw_video(1080, "25", "; interlace"), 50, 700, 350, 0.96},
    {"StandardDefinition", raw_video(576, "25", "; interlace"), 50, 700, 350, 0.9216},
    {"FractionalRateForSeconds", raw_video(720, "60000/1001"), 60 / 1.001, 250, 250, 0.96, {}, 190, 50, 1200},
    {"OneChunkAFrame", raw_video(1080, "50"), 50, 350, 350, 0.96, short_pace_interval, 24, 350},
    {"OneChunkAField", raw_video(1080, "25", "; interlace"), 50, 700, 350, 0.96, short_pace_interval, 24,
     350},
    {"MultiPacketEntries", raw_video(1080, "50"), 50, 350, 350, 0.96, multi_packet},
    {"CoarseAdapter", raw_video(1080, "50"), 50, 1450, 1450, 0.96, short_pace_interval, 24, 50, 300, 2, true},
    {"CoarseAdapterWithMultiPacketEntries", raw_video(1080, "50"), 50, 1450, 1450, 0.96, multi_packet, 24, 50,
     300, 3, true},
    {"BurstsOfTwo", raw_video(1080, "50"), 50, 5000, 5000, 0.96, short_pace_interval, 12, 250, 16, 2},
    {"Compressed", compressed_video("59.94"), 60 / 1.001, 200, 200, 0.995},
    {"CompressedFields", compressed_video("25", "; interlace"), 50, 400, 200, 0.9975},
    {"Sdi", sdi_video("25"), 25, 700, 700, 0.999},
    // Small packets make the programmed rate coarse: alone, it would gain many packets in these runs.
    {"RealTimeClock", raw_video(1080, "60000/1001"), 60 / 1.001, 50, 50, 0.96, real_time_clock, 600, 25, 16,
     2},
    {"SdiOnTheRealTimeClock", sdi_video("59.94", "2110TPNL"), 60 / 1.001, 50, 50, 1, real_time_clock, 600, 25,
     16, 2},
};

class VideoPacing : public testing::TestWithParam<VideoCase> {};

TEST_P(VideoPacing, StartsEachFieldOnTimeAndSpreadsItsPackets)
{
    const VideoCase& video = GetParam();
    Rig rig{{.env = video.env, .devices = {{"127.0.0.2"}}, .start = false}};
    start_library(rig, video.coarse_adapter);
    MediaTap tap{rig};
    MediaStream stream{rig,
                       {.sdp = make_sdp(video.format, two_paths),
                        .packets_per_frame = video.packets_per_frame,
                        .packets_per_chunk = video.packets_per_chunk,
                        .blocks = {{video.fields / 6 * video.packets_per_field / video.packets_per_chunk}},
                        .sizes = {video.payload_size}}};
    ASSERT_EQ(stream.create(), 0u);

    const uint64_t start = rig.now() + 10 * millisecond;
    const double period = 1e9 / video.fields_per_second;
    ASSERT_NO_FATAL_FAILURE(stream.send_fields(start, period, video.fields, video.packets_per_field));
    rig.run_until(start + static_cast<uint64_t>(period * static_cast<double>(video.fields + 1)));

    const double packet_time = period * video.active_ratio / video.packets_per_field;
    for (const SdpPath& path : two_paths) {
        ASSERT_TRUE(tap.saw_all(stream.packets, path.port));
        const std::vector<SeenPacket> seen = tap.packets(path.port);
        EXPECT_EQ(seen.front().time, start);
        for (const SeenPacket& packet : seen) {
            const uint32_t field = packet.number / video.packets_per_field;
            const double due = field * period + packet.number % video.packets_per_field * packet_time;
            ASSERT_NEAR(static_cast<double>(packet.time - start), due, video.packets_off * packet_time)
                << "packet " << packet.number << " to port " << path.port;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Media, VideoPacing, testing::ValuesIn(video_cases),
                         [](const auto& test) { return test.param.name; });

TEST(VideoAnchor, FollowsTheApplicationsTimesOncePerPaceInterval)
{
    Rig rig{{.env = {{"KESTROVA_VIDEO_PACE_INTERVAL", "60000"}}}};
    for (const SdpFormat& format : {raw_video(1080, "50"), compressed_video("50"), sdi_video("50")}) {
        SCOPED_TRACE(format.attributes);
        MediaTap tap{rig};
        MediaStream stream{
            rig,
            {.sdp = make_sdp(format), .packets_per_frame = 48, .packets_per_chunk = 12, .blocks = {{12}}}};
        ASSERT_EQ(stream.create(), 0u);

        // The application's frames are a little longer than the 20 ms of the description.
        const uint64_t start = rig.now() + millisecond;
        constexpr uint64_t period = 20'050'000;
        stream.send_fields(start, period, 13, 48);
        rig.run_for(100 * millisecond);

        ASSERT_TRUE(tap.saw_all(13 * 48));
        const std::vector<SeenPacket> seen = tap.packets();
        std::string anchored;
        for (size_t frame = 0; frame < 13; ++frame)
            anchored += seen[frame * 48].time == start + frame * period ? 'A' : '-';
        EXPECT_THAT(anchored, testing::AnyOf("A--A--A--A--A", "A-A--A--A--A-", "AA--A--A--A--"));
    }
}

struct BurstCase {
    const char* name;
    SdpFormat format;
    double frame_rate;
    uint32_t fields_per_frame;
    uint32_t packets_per_frame;
    double cmax;
};

class NarrowSender : public testing::TestWithParam<BurstCase> {};

/// The network compatibility model of SMPTE ST 2110-21.
TEST_P(NarrowSender, StaysWithinTheBurstLimit)
{
    const BurstCase& video = GetParam();
    const double frame_period = 1e9 / video.frame_rate;
    Rig rig{
        {.env = {{"KESTROVA_VIDEO_PACE_INTERVAL", std::to_string(std::lround(2.5 * frame_period / 1000))}}}};
    MediaTap tap{rig};
    MediaStream stream{rig,
                       {.sdp = make_sdp(video.format),
                        .packets_per_frame = video.packets_per_frame,
                        .packets_per_chunk = 120,
                        .blocks = {{video.packets_per_frame / 120}},
                        .sizes = {1200},
                        .app_header_size = 20}};
    ASSERT_EQ(stream.create(), 0u);

    // Three frames have an anchor between two of them, and a gap of dummies between the other two.
    stream.send_fields(rig.now() + millisecond, frame_period / video.fields_per_frame,
                       3 * video.fields_per_frame, video.packets_per_frame / video.fields_per_frame);
    rig.run_for(100 * millisecond);
    ASSERT_TRUE(tap.saw_all(3 * video.packets_per_frame));

    const double drained_per_ns = 1.1 * video.packets_per_frame / frame_period;
    double bucket = 0;
    uint64_t last = 0;
    for (const SeenPacket& packet : tap.packets()) {
        const uint64_t elapsed = packet.time - std::exchange(last, packet.time);
        bucket = std::max(0.0, bucket - drained_per_ns * static_cast<double>(elapsed)) + 1;
        ASSERT_LE(bucket, video.cmax) << "packet " << packet.number;
    }
}

INSTANTIATE_TEST_SUITE_P(Media, NarrowSender,
                         testing::Values(BurstCase{"1080p60", raw_video(1080, "60"), 60, 1, 4320, 6},
                                         BurstCase{"1080i50", raw_video(1080, "25", "; interlace"), 25, 2,
                                                   4320, 4},
                                         BurstCase{"2160p60", raw_video(2160, "60"), 60, 1, 17280, 25}),
                         [](const auto& test) { return test.param.name; });

struct AudioCase {
    const char* name;
    SdpFormat format;
    uint64_t packet_time;
    uint16_t packet_size;
    /// How far the packets behind an anchor are held back, so that the queue has them in hand.
    double buffering = 0.2;
    Env env = {};
    bool coarse_adapter = false;
    uint32_t packets_per_interval = 40;
    uint32_t packets_per_chunk = 10;
};

class AudioPacing : public testing::TestWithParam<AudioCase> {};

TEST_P(AudioPacing, SendsOnePacketEachPacketTime)
{
    const AudioCase& sound = GetParam();
    const uint32_t packets_per_interval = sound.packets_per_interval;
    Env env = sound.env;
    env["KESTROVA_AUDIO_PACE_INTERVAL"] = std::to_string(packets_per_interval * sound.packet_time / 1000);
    Rig rig{{.env = env, .start = false}};
    start_library(rig, sound.coarse_adapter);
    MediaTap tap{rig};
    MediaStream stream{rig,
                       {.sdp = make_sdp(sound.format),
                        .packets_per_chunk = sound.packets_per_chunk,
                        .sizes = {sound.packet_size},
                        .family = Family::versioned}};
    ASSERT_EQ(stream.create(), 0u);
    EXPECT_EQ(rig.log.count("packet size given by user is different"), 0u);

    // Only the first time counts.
    const uint64_t start = rig.now() + millisecond;
    stream.patience = 20 * sound.packet_time;
    stream.send(start);
    while (stream.packets < 5 * packets_per_interval)
        ASSERT_NO_FATAL_FAILURE(stream.send(rig.now() + 1000 * millisecond));
    rig.run_for(100 * sound.packet_time);

    ASSERT_TRUE(tap.saw_all(stream.packets));
    for (const SeenPacket& packet : tap.packets()) {
        const bool anchored =
            sound.env == real_time_clock ? packet.number == 0 : packet.number % packets_per_interval == 0;
        const double due =
            (packet.number + (anchored ? 0 : sound.buffering)) * static_cast<double>(sound.packet_time);
        const double tolerance = sound.coarse_adapter && !anchored ? 1000 : 0.5;
        ASSERT_NEAR(static_cast<double>(packet.time - start), due, tolerance) << "packet " << packet.number;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Media, AudioPacing,
    testing::Values(
        AudioCase{"Stereo", audio("L24/48000/2", "1"), 1'000'000, 300},
        AudioCase{"ShortPackets", audio("L16/48000/8", "0.125"), 125'000, 108},
        AudioCase{"Aes3", audio("AM824/48000/2", "0.25"), 250'000, 108},
        AudioCase{"RealTimeClock", audio("L24/48000/2", "1"), 1'000'000, 300, 0.2, real_time_clock},
        AudioCase{"CoarseAdapter", audio("L24/48000/2", "1"), 1'000'000, 300, 2.0 / 3, {}, true},
        AudioCase{"OneChunkAnInterval", audio("L24/48000/2", "1"), 1'000'000, 300, 0.2, {}, false, 10},
        // Each chunk is anchored and reaches the next anchor: dummies behind it would delay the next.
        AudioCase{"OnePacketAnInterval", audio("L24/48000/2", "1"), 1'000'000, 300, 0.2, {}, false, 1, 1},
        AudioCase{"Unbuffered",
                  audio("L24/48000/2", "1"),
                  1'000'000,
                  300,
                  0,
                  {{"KESTROVA_DISABLE_AUDIO_BUFFERING", "1"}},
                  true}),
    [](const auto& test) { return test.param.name; });

TEST(AudioTimeBase, IsTheClocksWithoutASendTimeAndEndsWithAPause)
{
    Rig rig;
    MediaTap tap{rig};
    MediaStream stream{rig, {.sdp = make_sdp(audio("L24/48000/2", "1")), .sizes = {300}}};
    ASSERT_EQ(stream.create(), 0u);

    const uint64_t start = rig.now();
    stream.send();
    EXPECT_TRUE(rig.log.has(LogLevel::critical, "no time base given to audio session"));
    stream.send(0, KVX_COMMIT_PAUSE_AFTER);
    stream.send(start + 50 * millisecond);
    rig.run_for(100 * millisecond);

    ASSERT_TRUE(tap.saw_all(30));
    EXPECT_EQ(tap.packets()[0].time, start);
    EXPECT_EQ(tap.packets()[20].time, start + 50 * millisecond);
}

TEST(Ancillary, SendsEachChunkAtItsOwnTimeAndNoneEarly)
{
    Rig rig;
    MediaTap tap{rig};
    // A size of 0 ends a chunk.
    MediaStream stream{
        rig,
        {.sdp = make_sdp(ancillary()), .packets_per_frame = 0, .packets_per_chunk = 3, .sizes = {40, 90, 0}}};
    ASSERT_EQ(stream.create(), 0u);

    const uint64_t start = rig.now();
    for (const uint64_t offset : {20, 60, 40, 80})
        stream.send(start + offset * millisecond);
    EXPECT_EQ(stream.destroy(), 29u);
    rig.run_for(100 * millisecond);

    ASSERT_TRUE(tap.saw_all(8));
    std::vector<uint64_t> offsets;
    for (const SeenPacket& packet : tap.packets())
        offsets.push_back(packet.time - start);
    // The third chunk cannot overtake the second, and must not hurry it.
    EXPECT_THAT(offsets, testing::ElementsAre(20e6, 20e6, 60e6, 60e6, 60e6, 60e6, 80e6, 80e6));
    EXPECT_EQ(stream.destroy(), 0u);
}

TEST(Ancillary, TakesTheSizesOfADynamicChunkAtItsCommit)
{
    for (const Family family : {Family::legacy, Family::versioned}) {
        for (const uint16_t header : {uint16_t{0}, uint16_t{20}}) {
            Rig rig;
            MediaTap tap{rig};
            MediaStream stream{rig,
                               {.sdp = make_sdp(ancillary()),
                                .packets_per_chunk = 4,
                                .blocks = {{1}, {1, BlockMemory::library}},
                                .sizes = {},
                                .app_header_size = header,
                                .family = family}};
            ASSERT_EQ(stream.create(), 0u);

            for (const std::vector<uint16_t>& sizes :
                 {std::vector<uint16_t>{100, 1280, 9, 64}, {77}, {30, 31}, {50, 0, 52}}) {
                ASSERT_EQ(stream.take(sizes), 0u);
                ASSERT_EQ(stream.commit(millisecond, KVX_COMMIT_RELATIVE_TIME), 0u);
                rig.run_for(millisecond);
            }
            ASSERT_TRUE(tap.saw_all(8));
            std::vector<int> sizes;
            for (const SeenPacket& packet : tap.packets())
                sizes.push_back(packet.udp_payload_size - header);
            EXPECT_THAT(sizes, testing::ElementsAre(100, 1280, 9, 64, 77, 30, 31, 50));

            ASSERT_EQ(stream.take({100, 1281}), 0u);
            EXPECT_EQ(stream.commit(), 25u);
            EXPECT_TRUE(rig.log.has(LogLevel::warning,
                                    "invalid size for stride 1, max allowed 1280, user asked for 1281"));
            ASSERT_EQ(kvx_out_cancel_unsent_chunks(stream.id), 0u);
            ASSERT_EQ(stream.take({0}), 0u);
            EXPECT_EQ(stream.commit(), 20u);
        }
    }
}

} // namespace
} // namespace kestrova::test
