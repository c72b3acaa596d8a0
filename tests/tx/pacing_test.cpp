#include "support/log_capture.h"
#include "tx/media_schedule.h"
#include "tx/pacing.h"

#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using enum SdpStreamType;
using enum sdp_tp;

constexpr bool interlaced = false;
constexpr bool progressive = true;

PacingRequest video(SdpStreamType type, uint16_t height, bool is_progressive, double frame_rate,
                    uint32_t packets, sdp_tp tp = TPN, uint32_t burst = 0)
{
    return {.type = type,
            .frame_rate = frame_rate,
            .packets_per_frame = packets,
            .height = height,
            .progressive = is_progressive,
            .tp = tp,
            .requested_burst = burst,
            .st2022_6_adjustment = 0.999};
}

PacingRequest on_real_time_clock(PacingRequest request)
{
    request.real_time_clock = true;
    return request;
}

TEST(Pacing, FollowsTheRulesOfEachStreamType)
{
    const struct {
        PacingRequest request;
        double active_ratio;
        uint32_t burst;
        double ns_per_packet;
        double group_key;
        const char* warning = nullptr;
    } cases[] = {
        {video(ST2110_20, 1080, progressive, 60, 4320), 0.96, 2, 3703.704, 1e9 / 60},
        {video(ST2110_20, 1080, interlaced, 25, 2250), 0.96, 1, 17066.667, 40'100'000},
        {video(ST2110_20, 576, interlaced, 25, 1152), 0.9216, 1, 32000, 40'100'000},
        {video(ST2110_20, 486, interlaced, 30, 974), 0.9276190476190476, 1, 31746.032, 1e9 / 30 + 100'000},
        // CMAX is 25. The real-time clock may use all of it, but only for UHD.
        {video(ST2110_20, 2160, progressive, 60, 17280), 0.96, 11, 925.926, 1e9 / 60},
        {on_real_time_clock(video(ST2110_20, 2160, progressive, 60, 17280)), 0.96, 24, 925.926, 1e9 / 60},
        {on_real_time_clock(video(ST2110_20, 1080, progressive, 60, 4320)), 0.96, 2, 3703.704, 1e9 / 60},
        // A burst that is asked for is granted up to half of CMAX.
        {video(ST2110_20, 2160, progressive, 60, 17280, TPN, 12), 0.96, 12, 925.926, 1e9 / 60},
        {video(ST2110_20, 2160, progressive, 60, 17280, TPN, 13), 0.96, 11, 925.926, 1e9 / 60},

        {video(ST2110_22, 1080, progressive, 50, 1000), 0.999, 1, 19980, 20'000'000},
        {video(ST2110_22, 1080, interlaced, 25, 1000, TPW), 0.999, 6, 39960, 40'100'000},
        {video(ST2110_22, 2160, progressive, 50, 20000), 0.99995, 10, 999.95, 20'000'000},
        {video(ST2110_22, 2160, progressive, 50, 20000, TPN, 9), 0.99995, 3, 999.95, 20'000'000},
        {video(ST2110_22, 2160, progressive, 50, 20000, TPN, 3), 0.99995, 10, 999.95, 20'000'000,
         "3 is less than the allowed limit: 4"},
        {video(ST2110_22, 2160, progressive, 50, 20000, TPN, 24), 0.99995, 10, 999.95, 20'000'000,
         "24 is greater than the allowed limit: 23"},

        {video(ST2022_6, 0, progressive, 25, 5400, unspecified), 0.999, 1, 7400, 40'000'000},
        {on_real_time_clock(video(ST2022_8, 0, progressive, 50, 5400)), 1, 2, 3703.704, 20'000'000},
        {on_real_time_clock(video(ST2022_8, 0, progressive, 50, 5400, TPW)), 1, 7, 3703.704, 20'000'000},

        {{.type = ST2110_30_31, .ptime_us = 125}, 1, 1, 125'000, 125'000'000},
        {{.type = ST2110_30_31, .ptime_us = 500},
         1,
         1,
         500'000,
         500'000'000,
         "ptime 500 is currently not supported"},
        {{.type = ST2110_40, .clock_rate = 90000}, 1, 1, 11111.111, 0},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(&expected - cases);
        const test::LogCapture log{LogLevel::warning};
        Pacing pacing;
        ASSERT_EQ(derive_pacing(expected.request, pacing), 0u);
        EXPECT_DOUBLE_EQ(pacing.active_ratio, expected.active_ratio);
        EXPECT_EQ(pacing.packets_per_burst, expected.burst);
        EXPECT_NEAR(pacing.time_per_packet * 1e9, expected.ns_per_packet, 1e-3);
        EXPECT_EQ(pacing.group_key, expected.group_key);
        EXPECT_EQ(log.count(expected.warning ? expected.warning : ""), expected.warning ? 1u : 0u);
    }
}

TEST(Pacing, RefusesASenderTypeThatTheStreamCannotHave)
{
    const struct {
        PacingRequest request;
        kvx_status_t status;
        const char* message;
    } cases[] = {
        {video(ST2110_20, 1080, progressive, 60, 4320, TPW), 351, "only TP=2110TPN is supported"},
        {video(ST2110_22, 1080, progressive, 60, 1000, unspecified), 351, "Invalid TP mode found 0"},
        {video(ST2022_8, 0, progressive, 50, 5400), 300, "supported only with RTC"},
        {on_real_time_clock(video(ST2022_8, 0, progressive, 50, 5400, unspecified)), 351,
         "unspecified tp kind"},
        {{}, 300, "unknown media type 0"},
    };
    const test::LogCapture log;
    for (const auto& expected : cases) {
        Pacing pacing;
        EXPECT_EQ(derive_pacing(expected.request, pacing), expected.status);
        EXPECT_TRUE(log.has(LogLevel::error, expected.message));
    }
}

TEST(Pacing, ReanchorsAtLeastEveryFrame)
{
    const test::LogCapture log;
    EXPECT_EQ(fix_interval_frames(1'000'000, 60000.0 / 1001), 59u);
    EXPECT_EQ(fix_interval_frames(100'000, 50), 5u);
    EXPECT_EQ(log.count("KESTROVA_VIDEO_PACE_INTERVAL"), 0u);
    EXPECT_EQ(fix_interval_frames(1000, 50), 50u);
    EXPECT_EQ(fix_interval_frames(1'000'000, 0.5), 1u);
    EXPECT_EQ(log.count("KESTROVA_VIDEO_PACE_INTERVAL"), 2u);
}

TEST(GapDummies, AddsFractionsUpToWholeDummies)
{
    GapDummies gap{12.25};
    std::vector<uint32_t> dummies(8);
    std::generate(dummies.begin(), dummies.end(), [&] { return gap.next(); });
    EXPECT_THAT(dummies, testing::ElementsAre(12, 12, 12, 13, 12, 12, 12, 13));
}

/// One letter a chunk: A anchors, t keeps its time without anchoring, - follows on; a dot is a gap.
std::string trace(VideoSchedule& schedule, uint32_t packets, int chunks)
{
    std::string letters;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        // At 25 frames a second, this time makes the first frame's index 5.
        const PostPlan plan = schedule.plan(packets, 100);
        letters += plan.anchors ? 'A' : plan.send_time != 0 ? 't' : '-';
        letters += plan.gap_follows ? "." : "";
        schedule.advance(packets);
    }
    return letters;
}

TEST(VideoSchedule, PutsEitherAGapOrAnAnchorBetweenFields)
{
    const struct {
        VideoFormat format;
        uint32_t packets;
        const char* expected;
    } cases[] = {
        {{8, 8, 25, 4}, 4, "At.-t.-tAt.-t.-t."},      {{8, 8, 25, 4}, 8, "A.-.-A.-.-.-A.-.-.-A."},
        {{8, 4, 25, 4}, 4, "A.-.-.-.-AA.-.-.-.-.-."}, {{8, 8, 25, 1}, 4, "AtAtAtAtAtAt"},
        {{8, 8, 25, 0}, 4, "At.-t.-t.-t.-t.-t."},     {{8, 8, 25, 0, false}, 4, "At-t-t-t-t-t"},
    };
    for (const auto& test : cases) {
        VideoSchedule schedule{test.format};
        EXPECT_EQ(trace(schedule, test.packets, 12), test.expected);
        trace(schedule, test.packets, 1);
        schedule.restart();
        EXPECT_EQ(trace(schedule, test.packets, 12), test.expected);
    }
}

TEST(VideoSchedule, KeepsTheFirstSendTimeThroughARefusedPost)
{
    VideoSchedule schedule{{8, 8, 25, 4}};
    schedule.plan(4, 100);
    EXPECT_EQ(schedule.plan(4, 100).send_time, 100u);
}

TEST(AudioSchedule, AnchorsAtEachPacePointAndAfterAPause)
{
    const struct {
        uint64_t given_time;
        bool pause_after;
        uint64_t send_time;
        bool skips_dummies;
    } chunks[] = {
        {5000, false, 5000, false}, {1, false, 0, false},    {0, false, 0, true}, {1, false, 5120, false},
        {0, false, 0, true},        {0, false, 5200, false}, {0, true, 0, true},  {9000, false, 9000, false},
    };
    AudioSchedule schedule{10, 100, false};
    for (const auto& chunk : chunks) {
        SCOPED_TRACE(&chunk - chunks);
        const PostPlan plan = schedule.take(4, chunk.given_time, chunk.pause_after);
        EXPECT_EQ(plan.send_time, chunk.send_time);
        EXPECT_EQ(plan.anchors, chunk.send_time != 0);
        EXPECT_EQ(plan.skip_trailing_dummies, chunk.skips_dummies);
    }
}

} // namespace
} // namespace kestrova
