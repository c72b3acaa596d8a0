#include "driver_fixture.h"

#include "platform/event_channel.h"
#include "platform/time.h"

#include <thread>

namespace nibx::test {
namespace {

/// Only a lost event waits this long.
constexpr int patience_ms = 30'000;

class Events : public DriverTest {
protected:
    void complete_one()
    {
        post_dummy(true);
        ring();
        adapter.step();
    }
};

TEST_F(Events, AnArmedQueueSignalsOnceForWhatIsBeyondItsCounter)
{
    make_queues();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        arm();
        adapter.step();
        EXPECT_FALSE(is_signalled(0));
        complete_one();
        EXPECT_TRUE(is_signalled(patience_ms));

        complete_one();
        ASSERT_TRUE(poll());
        arm();
        adapter.step();
        EXPECT_TRUE(is_signalled(patience_ms)) << "one was there already";
        ASSERT_TRUE(poll());
    }
}

TEST_F(Events, ARequestWaitsForItsOwnArmWord)
{
    make_queues();
    arm();
    complete_one();
    ASSERT_TRUE(is_signalled(patience_ms));
    ASSERT_TRUE(poll());

    uint32_t sequence = 0;
    ASSERT_EQ(nibx_overlapped_io_park(channel, completion_queue.handle, 0, waiter.overlapped(), &sequence),
              0);
    adapter.step();
    EXPECT_FALSE(is_signalled(0));
}

TEST_F(Events, ARequestNeedsAnEnabledQueueAndAnOpenChannel)
{
    make_queues();
    const HANDLE closed = kestrova::platform::invalid_event_channel;
    uint32_t sequence = 0;
    EXPECT_EQ(nibx_overlapped_io_enable(send_queue.handle, 0), EINVAL);
    EXPECT_EQ(nibx_overlapped_io_park(closed, completion_queue.handle, 0, waiter.overlapped(), &sequence),
              EINVAL);
    ASSERT_EQ(nibx_overlapped_io_enable(completion_queue.handle, 0), 0);
    EXPECT_EQ(nibx_overlapped_io_park(closed, completion_queue.handle, 0, waiter.overlapped(), &sequence),
              -105);
}

class PortThread : public DriverTest {
protected:
    PortThread() : DriverTest{TestHandle::Timing::threads} {}
};

TEST_F(PortThread, ASleeperMissesNoCompletionWhileAnotherThreadMakesDriverCalls)
{
    make_queues();
    const Segment frame = registered(udp_frame({0}));
    std::jthread registrar{[&] {
        Bytes memory(64);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(ibv_dereg_mr(ibv_reg_mr(domain, memory.data(), memory.size(), 1)), 0);
    }};

    constexpr size_t rounds = 200;
    for (size_t round = 0; round < rounds; ++round) {
        // The completion of the round before has given this memory back.
        const_cast<uint8_t*>(static_cast<const uint8_t*>(frame.address))[42] = static_cast<uint8_t>(round);
        post_packet({frame}, true);
        ring();
        arm();
        ASSERT_TRUE(is_signalled(patience_ms));
        ASSERT_TRUE(poll());
    }
    const std::vector<SentFrame> sent = adapter.take_sent_frames();
    ASSERT_EQ(sent.size(), rounds);
    for (size_t round = 0; round < rounds; ++round)
        EXPECT_EQ(sent[round].bytes[42], round);
}

TEST_F(PortThread, StampsFramesWithTheHostsUtcPlus37Seconds)
{
    make_queues();
    const uint64_t before = kestrova::platform::utc_time_ns();
    post_packet({registered(udp_frame({0}))}, true);
    ring();
    arm();
    ASSERT_TRUE(is_signalled(patience_ms));

    const uint64_t departure = adapter.take_sent_frames().at(0).departure_ns - 37'000'000'000;
    EXPECT_GE(departure, before);
    EXPECT_LE(departure, kestrova::platform::utc_time_ns());
}

} // namespace
} // namespace nibx::test
