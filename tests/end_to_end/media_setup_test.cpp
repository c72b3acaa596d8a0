// Media streams that cannot be made.
#include "rig/generic_stream.h"
#include "rig/media_stream.h"

#include <functional>

namespace kestrova::test {
namespace {

MediaConfig described_by(const SdpFormat& format, const std::vector<SdpPath>& paths = {{}})
{
    return {.sdp = make_sdp(format, paths)};
}

/// A stream that is refused with a status and a line of the log.
struct Refusal {
    kvx_status_t status;
    const char* message;
    MediaConfig config;
    std::function<void(MediaStream&)> change = [](MediaStream&) {};
};

/// Makes the stream and expects its refusal, then `also` while the refused stream is there.
void expect_refused(
    Rig& rig, const Refusal& refused, const std::function<void()>& also = [] {})
{
    SCOPED_TRACE(refused.message);
    rig.log.clear();
    MediaStream stream{rig, refused.config};
    refused.change(stream);
    EXPECT_EQ(stream.create(), refused.status);
    EXPECT_NE(rig.log.count(refused.message), 0u);
    also();
}

MediaConfig with_different_heights()
{
    MediaConfig config = described_by(raw_video(1080, "50"), {{}, {.port = 5002}});
    config.sdp.replace(config.sdp.rfind("height=1080"), 11, "height=720");
    return config;
}

TEST(MediaSetup, RefusesWhatItCannotSend)
{
    static const uint16_t zeros[80] = {};
    static const std::vector<uint16_t> huge(80, 65535);
    const SdpFormat video = raw_video(1080, "50");
    const Refusal cases[] = {
        {351, "sdp_chr is NULL", {}, [](auto& s) { s.params.sdp_chr = nullptr; }},
        {350, "sdp is invalid", {.sdp = "v=1"}},
        {352, "buffer_attr is NULL", {}, [](auto& s) { s.params.buffer_attr = nullptr; }},
        {352, "mem_block_array ptr is NULL", {}, [](auto& s) { s.buffer.mem_block_array = nullptr; }},
        {352,
         "app_hdr_stride_size is zero",
         {.app_header_size = 20},
         [](auto& s) { s.buffer.app_hdr_stride_size = 0; }},
        {352, "data_stride_size can't be zero", {}, [](auto& s) { s.buffer.data_stride_size = 0; }},
        {354, "qos is NULL", {}, [](auto& s) { s.params.qos = nullptr; }},
        {353, "DSCP is out of range", {}, [](auto& s) { s.qos.dscp = 64; }},
        {353, "PCP is out of range", {}, [](auto& s) { s.qos.pcp = 8; }},
        {354, "ECN is out of range", {}, [](auto& s) { s.params.ecn = 4; }},

        {352, "->data_size_arr", {.sizes = {}}},
        {352, "->data_size_arr", {.blocks = {{}, {}}}, [](auto& s) { s.blocks[1].data_size_arr = nullptr; }},
        {352,
         "found illegal 0 in app_hdr arr in block 0 index 0",
         {.app_header_size = 20},
         [](auto& s) { s.blocks[0].app_hdr_size_arr = zeros; }},
        {350,
         "header stride 65600 cannot be more",
         {.app_header_size = 20},
         [](auto& s) { s.blocks[0].app_hdr_size_arr = huge.data(); }},
        {352, "packet size is 0", {.sizes = {0, 200}}},
        {351, "no strides defined", {}, [](auto& s) { s.buffer.mem_block_array_len = 0; }},
        {350, "chunks num 0 is invalid", {.blocks = {{1}, {0}}}},
        {350,
         "32769 cannot be more than 32768",
         {.packets_per_chunk = 32769, .blocks = {{1}}, .sizes = {8}, .stride = 8}},
        {25,
         "18446744073709551615 packet slots needs 18446744073709551615 bytes of memory",
         {.sdp = make_sdp(ancillary()), .sizes = {}},
         [](auto& s) { s.blocks[0].chunks_num = size_t{1} << 63; }},
        {300,
         "Invalid packet size 500, buffer_attr->mem_block_array[0].data_size_arr[2]. In case burst size (2)",
         {.packets_per_frame = 6000, .sizes = {1200, 1200, 500}}},

        {354,
         "per field is zero",
         {.sdp = make_sdp(raw_video(1080, "25", "; interlace")), .packets_per_frame = 1}},
        {353, "got bad ptime", described_by(audio("L24/48000/2", "0.0001"))},
        {353, "got bad ptime", described_by(audio("L24/48000/2", "-1"))},
        {351, "invalid fps in sdp", described_by(sdi_video("-25"))},
        {351, "different attributes", with_different_heights()},
        {351, "bad SDP connection parameters", described_by(video, {{.destination = "receiver.example"}})},
        {28, "failed finding device with ip 127.0.0.7", described_by(video, {{}, {.source = "127.0.0.7"}})},
    };
    Rig rig;
    for (const Refusal& refused : cases)
        expect_refused(rig, refused);
}

TEST(MediaSetup, RefusesAStreamThatNoHostCanHoldBeforeItAsksTheAdapterForAnything)
{
    Rig rig;
    // The first stream opens the device, which stays open.
    ASSERT_EQ(MediaStream(rig).create(), 0u);
    const auto objects = rig.adapter.live_objects();
    rig.adapter.keep_calls();

    // Chunks whose sizes come with each commit, so that the records stay small: 2^32 chunks of ten slots
    // of 1280 bytes are 55 TB of payloads alone.
    MediaStream media{
        rig, {.sdp = make_sdp(ancillary()), .blocks = {{.memory = BlockMemory::library}}, .sizes = {}}};
    media.blocks[0].chunks_num = size_t{1} << 32;
    EXPECT_EQ(media.create(), 25u);
    EXPECT_EQ(rig.log.count("a stream of 42949672960 packet slots needs "), 1u);
    EXPECT_EQ(
        rig.log.count("(2748779069440 for header strides, 54975581388800 for the blocks given no address, "),
        1u);

    // 2^40 chunks of four packets.
    GenericOptions options;
    kvx_out_gen_stream_params generic = legacy_record(options);
    generic.flags |= KVX_OUT_STREAM_CHUNK_COUNT;
    generic.chunk_count = size_t{1} << 40;
    kvx_stream_id id = -1;
    EXPECT_EQ(kvx_out_create_gen_stream(&generic, &id), 25u);
    EXPECT_EQ(rig.log.count("a stream of 4398046511104 packet slots needs "), 1u);

    EXPECT_EQ(rig.adapter.take_calls().size(), 0u);
    EXPECT_EQ(rig.adapter.live_objects(), objects);
}

TEST(MediaSetup, AnswersItsOwnRefusalBeforeItIsWeighedAndBeforeItAsksTheAdapterForAnything)
{
    Rig rig;
    // The first stream opens the device, which stays open.
    ASSERT_EQ(MediaStream(rig).create(), 0u);
    const auto objects = rig.adapter.live_objects();
    rig.adapter.keep_calls();

    // 2^32 chunks whose sizes come with each commit, in the library's memory: more than any host holds, so
    // that a weighing before the check would answer 25.
    const MediaConfig dynamic{
        .sdp = make_sdp(ancillary()), .blocks = {{.memory = BlockMemory::library}}, .sizes = {}};
    MediaConfig two_blocks = dynamic;
    two_blocks.blocks = {{.memory = BlockMemory::library}, {.memory = BlockMemory::library}};
    MediaConfig long_chunks = dynamic;
    long_chunks.packets_per_chunk = 32769;
    const auto many = [](MediaStream& s) { s.blocks[0].chunks_num = size_t{1} << 32; };
    const SdpFormat video = raw_video(1080, "50");
    const Refusal cases[] = {
        {350, "header stride 65600 cannot be more than 65535", dynamic,
         [&](auto& s) { many(s), s.buffer.app_hdr_stride_size = 65535; }},
        {350, "chunks num 0 is invalid", two_blocks, [&](auto& s) { many(s), s.blocks[1].chunks_num = 0; }},
        {350, "m_chunk_size_in_stride 32769 cannot be more than 32768", long_chunks, many},
        // These would have had the first path's queues made.
        {352, "packet size is 0", {.sizes = {0, 200}}},
        {351, "bad SDP connection parameters",
         described_by(video, {{}, {.destination = "receiver.example"}})},
        {28, "failed finding device with ip 127.0.0.7", described_by(video, {{}, {.source = "127.0.0.7"}})},
    };
    for (const Refusal& refused : cases) {
        expect_refused(rig, refused, [&] {
            EXPECT_EQ(rig.log.count("packet slots "), 0u);
            EXPECT_EQ(rig.adapter.take_calls().size(), 0u);
            EXPECT_EQ(rig.adapter.live_objects(), objects);
        });
    }
}

TEST(GenericSetup, AHeaderStrideBeyondSixteenBitsIsRefusedWithItsOwnStatusForEveryValue)
{
    const struct {
        const char* stride;
        kvx_status_t status;
        const char* message;
    } cases[] = {
        {"65430", 0, "network len 42 max_usr_hdr 65430 stride length is 65472"},
        {"65431", 350, "header stride 65536 cannot be more than 65535"},
        {"4294967295", 350, "header stride 4294967360 cannot be more than 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stride);
        // 16 slots, so that the stream that is made stays small.
        Rig rig{
            {.env = {{"KESTROVA_HEADER_STRIDE_SIZE", c.stride}, {"KESTROVA_OUT_STREAM_SIZE_IN_PKTS", "16"}}}};
        rig.adapter.keep_calls();
        kvx_stream_id id = -1;
        for (const Family family : {Family::legacy, Family::versioned}) {
            EXPECT_EQ(create_generic_stream({.family = family}, id), c.status);
            if (c.status == KVX_OK)
                EXPECT_EQ(kvx_out_destroy_stream(id), 0u);
            else
                EXPECT_EQ(rig.adapter.take_calls().size(), 0u);
        }
        EXPECT_EQ(rig.log.count(c.message), 2u);
        // A refused stream is not even weighed.
        EXPECT_EQ(rig.log.count("packet slots "), c.status == KVX_OK ? 2u : 0u);
    }
}

TEST(GenericSetup, AChunkLongerThanTheQueueIsRefusedBeforeTheStreamIsWeighed)
{
    Rig rig;
    rig.adapter.keep_calls();
    // 2^40 chunks, which no host holds.
    GenericOptions options{.packets_per_chunk = 32769};
    kvx_out_gen_stream_params generic = legacy_record(options);
    generic.flags |= KVX_OUT_STREAM_CHUNK_COUNT;
    generic.chunk_count = size_t{1} << 40;
    kvx_stream_id id = -1;
    EXPECT_EQ(kvx_out_create_gen_stream(&generic, &id), 350u);
    EXPECT_EQ(rig.log.count("m_chunk_size_in_stride 32769 cannot be more than 32768"), 1u);
    EXPECT_EQ(rig.log.count("packet slots "), 0u);
    EXPECT_EQ(rig.adapter.take_calls().size(), 0u);
}

TEST(MediaSetup, PrefersTheDescriptionsCmaxToTheEnvironments)
{
    const struct {
        const char* bursts;
        const char* parameters;
        const char* burst_bytes;
        const char* message;
    } cases[] = {
        {"3", "", "burst size 726 ", "Detected ST2110-20"},
        {"many", "", "burst size 484 ", "failed parsing data from KESTROVA_BURSTS"},
        {"3", "; CMAX=1", "burst size 242 ",
         "Ignoring Bursts Env variable: 3, because of provided SDP's CMAX value: 1."},
    };
    Rig rig;
    for (const auto& expected : cases) {
        rig.log.clear();
        const ScopedEnv bursts{"KESTROVA_BURSTS", expected.bursts};
        MediaStream stream{
            rig, {.sdp = make_sdp(raw_video(1080, "60", expected.parameters)), .packets_per_frame = 4320}};
        ASSERT_EQ(stream.create(), 0u);
        EXPECT_EQ(rig.log.count(expected.burst_bytes), 1u);
        EXPECT_NE(rig.log.count(expected.message), 0u);
    }
}

TEST(MediaSetup, WarnsOfEachAudioPathWhosePacketsDifferFromTheDescription)
{
    const char* const warning = "packet size given by user is different the one calculated from the SDP file";
    const std::vector<SdpPath> two_paths = {{}, {.port = 5002}};
    const struct {
        const char* name;
        std::vector<SdpPath> paths;
        /// Of the last path.
        const char* second_encoding;
        uint16_t payload_size;
        /// Each warning says this.
        const char* sizes;
        size_t warnings;
    } cases[] = {
        {"OneFits", {{}}, "L24/48000/2", 300, warning, 0},
        {"BothFit", two_paths, "L24/48000/2", 300, warning, 0},
        {"OneDiffers", {{}}, "L24/48000/2", 200, "got size 200 but calculated size 300 with ptime 1000", 1},
        {"BothDiffer", two_paths, "L24/48000/2", 200, "got size 200 but calculated size 300", 2},
        {"TheSecondDiffers", two_paths, "L24/96000/2", 300, "got size 300 but calculated size 588", 1},
    };
    Rig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaConfig config = described_by(audio("L24/48000/2", "1"), c.paths);
        config.sdp.replace(config.sdp.rfind("L24/48000/2"), 11, c.second_encoding);
        config.sizes = {c.payload_size};
        rig.log.clear();
        MediaStream stream{rig, config};
        ASSERT_EQ(stream.create(), 0u);
        EXPECT_EQ(rig.log.count(warning), c.warnings);
        EXPECT_EQ(rig.log.count(c.sizes), c.warnings);
    }
}

TEST(MediaSetup, SendsLessThanOneFrameASecond)
{
    Rig rig;
    MediaTap tap{rig};
    MediaStream stream{rig, described_by(sdi_video("0.5"))};
    ASSERT_EQ(stream.create(), 0u);
    stream.send_fields(rig.now(), 2e9, 3, 40);
    rig.run_for(6'000'000'000);
    EXPECT_TRUE(tap.saw_all(120));
}

TEST(MediaSetup, LeavesNothingOnTheAdapterWhicheverCallFails)
{
    Rig rig{{.env = {{"KESTROVA_ENABLE_MP_WQE", "1"}}, .log_level = LogLevel::off}};
    const MediaConfig config = described_by(raw_video(1080, "50"), {{}, {.port = 5002}});
    // The first stream opens the device, which stays open.
    ASSERT_EQ(MediaStream(rig, config).create(), 0u);
    const auto objects = rig.adapter.live_objects();

    size_t call = 0;
    for (bool a_call_failed = true; a_call_failed;) {
        SCOPED_TRACE(++call);
        rig.adapter.fail_call(call);
        MediaTap tap{rig};
        MediaStream stream{rig, config};
        const kvx_status_t status = stream.create();
        a_call_failed = rig.adapter.a_call_failed();
        rig.adapter.fail_call(0);
        // Without its multi-packet layout a stream still works.
        if (status == KVX_OK) {
            stream.send();
            rig.run_for(20'000'000);
            EXPECT_TRUE(tap.saw_all(10));
            EXPECT_TRUE(tap.saw_all(10, 5002));
            ASSERT_EQ(stream.destroy(), 0u);
        }
        ASSERT_EQ(rig.adapter.live_objects(), objects);
    }
    EXPECT_GT(call, 20u);
}

} // namespace
} // namespace kestrova::test
