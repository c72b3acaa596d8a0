// Video streams that share their timers.
#include "rig/media_stream.h"

#include <chrono>
#include <deque>
#include <gmock/gmock.h>
#include <thread>

namespace kestrova::test {
namespace {

constexpr uint64_t millisecond = 1'000'000;

const std::map<std::string, std::string> grouping = {{"KESTROVA_DISABLE_VIDEO_GROUPING", "0"}};

/// Each chunk is one packet, and all but the first lie within a frame, where a send time is always kept.
MediaConfig member(uint16_t port)
{
    return {.sdp = make_sdp(raw_video(1080, "50"), {{.port = port}}),
            .packets_per_frame = 20'000,
            .packets_per_chunk = 1};
}

TEST(MediaGroup, SharesATimerWithinTenMicrosecondsAndSendsEveryChunk)
{
    Rig rig{{.env = grouping}};
    MediaTap tap{rig};
    std::deque<MediaStream> streams;
    for (uint16_t port = 0; port < 4; ++port)
        ASSERT_EQ(streams.emplace_back(rig, member(5000 + port)).create(), 0u);

    const uint64_t start = rig.now() + millisecond;
    streams[0].send(start);
    streams[1].send(start + 5'000);
    streams[1].send(start + 6'000);
    streams[2].send(start + 20'000);
    streams[0].send(start + 5 * millisecond);
    // Before the group's latest timer, and far from any other.
    streams[3].send(start + 2 * millisecond);
    rig.run_until(start + 5 * millisecond);
    // The time of a timer that has just fired.
    streams[2].send(start + 5 * millisecond);
    rig.run_for(millisecond);

    const auto departures = [&](uint16_t port) {
        std::vector<uint64_t> times;
        for (const SeenPacket& packet : tap.packets(port))
            times.push_back(packet.time - start);
        return times;
    };
    using testing::ElementsAre;
    EXPECT_THAT(departures(5000), ElementsAre(0, 5 * millisecond));
    EXPECT_THAT(departures(5001), ElementsAre(0, testing::Lt(6'000)));
    EXPECT_THAT(departures(5002), ElementsAre(20'000, 5 * millisecond));
    EXPECT_THAT(departures(5003), ElementsAre(2 * millisecond));
}

/// Repeats an operation while it answers `not_yet`. The limit is only there for a stream that is stuck.
template <typename Operation>
kvx_status_t eventually(kvx_status_t not_yet, Operation operation)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds{60};
    kvx_status_t status = operation();
    for (; status == not_yet && std::chrono::steady_clock::now() < limit; status = operation())
        std::this_thread::sleep_for(std::chrono::microseconds{50});
    return status;
}

TEST(MediaGroup, SendsEveryChunkWhileCommitsRaceItsTimerAndMembersComeAndGo)
{
    constexpr uint32_t chunks = 1000;
    Rig rig{{.timing = Timing::threads, .env = grouping, .log_level = LogLevel::warning}};
    MediaTap tap{rig};

    const auto drive = [&](uint16_t port, uint32_t count) {
        MediaConfig config = member(port);
        config.blocks = {{200}};
        MediaStream stream{rig, config};
        ASSERT_EQ(stream.create(), 0u);
        for (uint32_t chunk = 0; chunk < count; ++chunk) {
            ASSERT_EQ(eventually(KVX_ERR_NO_FREE_CHUNK, [&] { return stream.take(); }), 0u);
            ASSERT_EQ(stream.commit(chunk % 4 * 7'000, KVX_COMMIT_RELATIVE_TIME), 0u);
        }
        ASSERT_EQ(eventually(KVX_ERR_BUSY, [&] { return stream.destroy(); }), 0u);
        EXPECT_TRUE(tap.saw_all(count, port));
    };
    std::jthread first{drive, uint16_t{5000}, chunks};
    std::jthread second{drive, uint16_t{5001}, chunks};
    for (uint16_t port = 6000; port < 6008; ++port)
        drive(port, 3);
}

} // namespace
} // namespace kestrova::test
