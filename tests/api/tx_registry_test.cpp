// The transmit registry, as an application meets it: ids, capacity, busy streams and groups.
#include "output_fixture.h"

#include <atomic>
#include <thread>

namespace kestrova::test {
namespace {

using testing::ElementsAre;

RigOptions with(const std::string& variable, const std::string& value)
{
    RigOptions options = output_rig();
    options.env[variable] = value;
    return options;
}

kvx_stream_id open_stream()
{
    kvx_stream_id id = -1;
    EXPECT_EQ(create_generic_stream({}, id), 0u);
    return id;
}

kvx_stream_id open_video(int frame_rate)
{
    return MediaRecords{make_sdp(raw_video(720, std::to_string(frame_rate)))}.create();
}

void close_streams(std::initializer_list<kvx_stream_id> ids)
{
    for (const kvx_stream_id id : ids)
        EXPECT_EQ(kvx_out_destroy_stream(id), 0u) << id;
}

kvx_status_t send_chunk(kvx_stream_id id, uint64_t time)
{
    void* data = nullptr;
    const kvx_status_t status = kvx_out_get_next_chunk(id, &data, nullptr);
    return status != 0 ? status : kvx_out_commit(id, time, 0);
}

TEST(TxRegistry, HandsOutSlotZeroFirstAndTheOthersInTurn)
{
    Rig rig{with("KESTROVA_SESSION_MAP_SIZE", "4")};
    EXPECT_THAT((std::array{open_stream(), open_stream(), open_stream()}), ElementsAre(0, 1, 2));

    close_streams({0, 1});
    EXPECT_THAT((std::array{open_stream(), open_stream(), open_stream()}), ElementsAre(0, 3, 1));

    kvx_stream_id id = -1;
    EXPECT_EQ(create_generic_stream({}, id), 200u);
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(rig.log.has(LogLevel::critical, "already have 4 opened sessions"));
    EXPECT_TRUE(rig.log.has(LogLevel::error, "to many session opened"));

    // The one free slot is the last that the search reaches.
    close_streams({1});
    EXPECT_EQ(open_stream(), 1);

    close_streams({0, 1, 2, 3});
    ASSERT_EQ(kvx_cleanup(), 0u);
    ASSERT_EQ(rig.start(), 0u);
    EXPECT_THAT((std::array{open_stream(), open_stream()}), ElementsAre(0, 1));
    close_streams({0, 1});
}

TEST(TxRegistry, SlotsFrom2048OnGetIdsThatAreNotThoseOfInputStreams)
{
    RigOptions options = with("KESTROVA_SESSION_MAP_SIZE", "30000");
    options.log_level = LogLevel::critical;
    Rig rig{options};
    const kvx_stream_id first = open_stream();
    // A create that fails moves the search on as well, and takes far less time.
    for (int slot = 1; slot < 2047; ++slot) {
        kvx_stream_id id = -1;
        ASSERT_EQ(create_generic_stream({.packets_per_chunk = 0}, id), 351u);
    }

    EXPECT_EQ(open_stream(), 2047);
    const kvx_stream_id beyond = open_stream();

    EXPECT_GT(beyond, 2047);
    EXPECT_EQ(beyond & 0x800, 0);
    EXPECT_EQ(kvx_out_modify_common_stream_ecn(beyond, 1), 0u);
    EXPECT_EQ(kvx_out_destroy_stream(2048), 351u);
    close_streams({beyond, 2047, first});
}

TEST(TxRegistry, AnIdThatNamesNoOutputStreamFindsAndRemovesNothing)
{
    Rig rig{with("KESTROVA_SESSION_MAP_SIZE", "4")};
    const kvx_stream_id id = open_stream();

    for (const kvx_stream_id wrong : {1, 4, -1, INT32_MIN, INT32_MAX, 0x800, 0x1000}) {
        rig.log.clear();
        EXPECT_EQ(kvx_out_modify_common_stream_ecn(wrong, 1), 351u) << wrong;
        EXPECT_EQ(kvx_out_destroy_stream(wrong), 351u) << wrong;
        // An empty slot is not worth a line.
        EXPECT_EQ(rig.log.count("failed erasing session " + std::to_string(wrong)), wrong == 1 ? 0u : 1u);
    }

    close_streams({id});
    EXPECT_EQ(kvx_out_destroy_stream(id), 351u);
}

TEST(TxRegistry, AStreamIsBusyWhileAChunkIsHeldOrInFlight)
{
    Rig rig{output_rig()};
    rig.adapter.keep_sent_frames();
    const kvx_stream_id id = MediaRecords{}.create();
    void* data = nullptr;

    ASSERT_EQ(kvx_out_get_next_chunk(id, &data, nullptr), 0u);
    EXPECT_EQ(kvx_out_destroy_stream(id), 29u);
    EXPECT_TRUE(rig.log.has(LogLevel::debug, "TxSession 0 is busy"));

    ASSERT_EQ(kvx_out_commit(id, rig.now() + 1'000'000, 0), 0u);
    ASSERT_EQ(send_chunk(id, rig.now() + 2'000'000), 0u);
    rig.run_for(1'500'000);
    EXPECT_EQ(kvx_out_destroy_stream(id), 29u);

    rig.run_for(1'500'000);
    EXPECT_EQ(kvx_out_destroy_stream(id), 0u);
    EXPECT_EQ(rig.adapter.take_sent_frames().size(), 4u);
}

TEST(TxRegistry, AnOpenStreamHoldsUpCleanUpAndTheChoiceOfAClock)
{
    Rig rig{output_rig()};
    const kvn_user_clock_params user_clock{&ManualClock::read, &rig.clock};
    const kvn_ptp_clock_params ptp_clock{ipv4("127.0.0.1"), 0};
    const kvx_clock_config system_clock{.clock_type = KESTROVA_SYSTEM_CLOCK};
    const kvx_stream_id id = open_stream();

    EXPECT_EQ(kvx_cleanup(), 29u);
    EXPECT_EQ(kvx_set_clock(&system_clock), 29u);
    EXPECT_EQ(kvn_use_user_clock_v1(&user_clock), 29u);
    EXPECT_EQ(kvn_use_ptp_clock_v1(&ptp_clock), 29u);

    close_streams({id});
    EXPECT_EQ(kvn_use_user_clock_v1(&user_clock), 0u);
}

TEST(TxRegistry, ACreateThatFailsAtAnyDriverCallLeavesNothingBehind)
{
    Rig rig{output_rig()};
    const MediaRecords records;
    close_streams({records.create()});
    const auto of_the_open_device = rig.adapter.live_objects();

    for (const bool media : {true, false}) {
        size_t call = 0;
        do {
            SCOPED_TRACE(++call);
            rig.adapter.fail_call(call);
            kvx_stream_id id = -1;
            const kvx_status_t status =
                media ? kvx_out_create_stream_ex(&records.params, &id) : create_generic_stream({}, id);
            const bool a_call_failed = rig.adapter.a_call_failed();
            rig.adapter.fail_call(0);

            EXPECT_EQ(id, status == 0 ? 0 : -1);
            EXPECT_EQ(kvx_out_destroy_stream(0), status == 0 ? 0u : 351u);
            EXPECT_EQ(rig.adapter.live_objects(), of_the_open_device);
            if (!a_call_failed) {
                EXPECT_EQ(status, 0u);
                break;
            }
        } while (call < 200);
        EXPECT_GT(call, 5u);
    }
}

TEST(TxRegistry, StreamsOfOneFramePeriodShareATimerAndAnEmptiedGroupServesAgain)
{
    Rig rig{with("KESTROVA_DISABLE_VIDEO_GROUPING", "0")};
    rig.adapter.keep_sent_frames();

    for (int round = 0; round < 2; ++round) {
        const std::array ids{open_video(50), open_video(50), open_video(25)};
        const uint64_t time = rig.now() + 1'000'000;
        ASSERT_EQ(send_chunk(ids[0], time), 0u);
        ASSERT_EQ(send_chunk(ids[1], time + 5000), 0u);
        ASSERT_EQ(send_chunk(ids[2], time + 5000), 0u);

        rig.run_until(time + 4999);
        EXPECT_EQ(rig.adapter.take_sent_frames().size(), 2u)
            << "the first packet of each stream of the group";
        rig.run_for(100'000'000);
        EXPECT_EQ(rig.adapter.take_sent_frames().size(), 4u);
        close_streams({ids[0], ids[1], ids[2]});
    }
}

TEST(TxRegistry, StreamsJoinAndLeaveGroupsWhileAnotherCommits)
{
    RigOptions options = with("KESTROVA_DISABLE_VIDEO_GROUPING", "0");
    // Every frame keeps its send time, and so needs the group's timer.
    options.env["KESTROVA_VIDEO_PACE_INTERVAL"] = "20000";
    Rig rig{options};
    rig.adapter.keep_sent_frames();
    const kvx_stream_id id = open_video(50);

    std::atomic<bool> done = false;
    std::thread comings_and_goings{[&] {
        for (int other = 0; other < 16; ++other)
            close_streams({open_video(other % 2 == 0 ? 50 : 20 + other)});
        done = true;
    }};
    size_t chunks = 0;
    for (; chunks < 20 || (!done && chunks < 5000); ++chunks) {
        EXPECT_EQ(send_chunk(id, rig.now() + 1000), 0u);
        rig.run_for(20'000'000);
    }
    comings_and_goings.join();

    EXPECT_EQ(rig.adapter.take_sent_frames().size(), 2 * chunks);
    close_streams({id});
}

} // namespace
} // namespace kestrova::test
