#include "driver_fixture.h"

namespace nibx::test {
namespace {

using testing::ElementsAre;

/// One packet every 10 microseconds.
constexpr Pace steady{.kbps = 800'000, .burst_size = 1000, .packet_size = 1000};

class Pacing : public DriverTest {
protected:
    /// 'p' is a packet and 'd' a dummy entry.
    void send(const std::string& turns)
    {
        for (const char turn : turns)
            turn == 'p' ? post_packet({frame}) : post_dummy();
        ring();
    }

    /// The first of that many packets leaves, taking the wire so long, and the port is then held up for
    /// 200 us. From then on each frame takes the wire `then_ns`.
    void fall_behind_on_a_real_wire(size_t packets, uint64_t first_ns, uint64_t then_ns)
    {
        adapter.pace_as_on_a_real_wire();
        adapter.take_time_to_send(first_ns);
        make_queues(steady);
        send(std::string(packets, 'p'));
        adapter.step();
        adapter.take_time_to_send(then_ns);
        adapter.jump_to(start + 200'000);
    }

    const Segment frame = registered(udp_frame(Bytes(8)));
};

TEST_F(Pacing, CountsTurnsWhateverTheirLengthOrKind)
{
    make_queues({.kbps = 800'000, .burst_size = 2500, .packet_size = 1000});
    send("pppdddd");
    post_multi_packet(registered(Bytes(3 * 60)), 60);
    ring();
    adapter.advance_until_idle();
    EXPECT_THAT(departures(), ElementsAre(0, 0, 25'000, 75'000, 100'000, 100'000));
}

TEST_F(Pacing, ABurstSizeBelowThePacketSizeIsOnePacket)
{
    make_queues({.kbps = 1680, .burst_size = 42, .packet_size = 342});
    send("pddddpddddp");
    adapter.advance_until_idle();
    EXPECT_THAT(departures(), ElementsAre(0, 1'000'000, 2'000'000));
}

TEST_F(Pacing, DoesNotDriftWhenThePeriodIsNoWholeNumber)
{
    make_queues({.kbps = 3'000'000, .burst_size = 1000, .packet_size = 1000});
    for (int round = 0; round < 10; ++round) {
        send(std::string(599, 'd') + 'p');
        adapter.advance_by(1'500'000 + 100'000 * (round != 0));
    }
    adapter.advance_until_idle();
    EXPECT_EQ(departures().back(), 5999 * uint64_t{8000} / 3);
}

TEST_F(Pacing, AnEmptyQueueStartsAnewButNeverExceedsItsRate)
{
    make_queues(steady);
    send("p");
    adapter.advance_by(3'000);
    send("p");
    adapter.advance_by(54'321);
    send("pp");
    adapter.advance_until_idle();
    EXPECT_THAT(departures(), ElementsAre(0, 10'000, 57'321, 67'321));
}

TEST_F(Pacing, ANewRateHoldsFromTheNextBurstAndRateZeroIsUnpaced)
{
    make_queues(steady);
    const auto change_rate = [&](Pace pace) {
        ASSERT_EQ(run(modify_command(1, 1).set(20, 1).set(60, pacing_index(pace)))[0], 0);
    };
    send("pppppp");
    adapter.advance_by(5'000);
    change_rate({.kbps = 8'000'000, .burst_size = 1000, .packet_size = 1000});
    adapter.advance_by(7'500);
    change_rate({});
    adapter.step();
    EXPECT_THAT(departures(), ElementsAre(0, 10'000, 11'000, 12'000, 12'500, 12'500));
}

TEST_F(Pacing, CatchesUpAtOnceOnTheInProcessWire)
{
    make_queues(steady);
    send("ppppp");
    adapter.step();
    adapter.jump_to(start + 35'000);
    adapter.advance_until_idle();
    EXPECT_THAT(departures(), ElementsAre(0, 35'000, 35'000, 35'000, 40'000));
}

// At 100,000 turns a second the receiver's bucket drains a packet every 9470 ns, 1.1 times the packets of a
// stream whose turns are 1080 in 1125 packets. It holds 4 packets of a narrow sender and 16 of a wide one.
TEST_F(Pacing, OnARealWireCatchesUpAsFastAsANarrowReceiverDrains)
{
    adapter.pace_as_on_a_real_wire();
    make_queues(steady);
    send(std::string(60, 'p') + std::string(20, 'd') + std::string(60, 'p'));
    adapter.step();
    adapter.jump_to(start + 100'000);
    adapter.advance_until_idle();

    const std::vector<uint64_t> times = departures();
    ASSERT_EQ(times.size(), 120U);
    EXPECT_THAT(std::vector(times.begin(), times.begin() + 6),
                ElementsAre(0, 100'000, 100'000, 100'000, 100'000, 109'470))
        << "what is due goes at once, as far as the bucket has room";
    for (size_t i = 6; i < 60; ++i)
        ASSERT_EQ(times[i] - times[i - 1], 9'470U) << i;
    EXPECT_EQ(times[59], 620'850U);
    EXPECT_EQ(times[60], 800'000U) << "overdue dummies take no time, and the rest keeps to the schedule";
    EXPECT_EQ(times.back(), 1'390'000U);
}

struct HoldUp {
    uint64_t until;
    size_t packets_at_once;
};

class PacingAfterAHoldUp : public Pacing, public testing::WithParamInterface<HoldUp> {};

// Then it catches up at the rate at which the bucket drains, whichever limit it keeps to.
TEST_P(PacingAfterAHoldUp, BurstsNarrowThenWideThenAsWideAsItTakes)
{
    adapter.pace_as_on_a_real_wire();
    make_queues(steady);
    send(std::string(400, 'p'));
    adapter.step();
    adapter.jump_to(start + GetParam().until);
    adapter.step();
    const size_t at_once = departures().size() - 1;
    EXPECT_EQ(at_once, GetParam().packets_at_once);

    adapter.advance_to(start + GetParam().until + 9'470);
    EXPECT_THAT(departures(), ElementsAre(GetParam().until + 9'470)) << "the next, when the bucket has room";
}

// Behind by less than a millisecond, by less than two, and by more: those beyond two leave at once.
INSTANTIATE_TEST_SUITE_P(Lags, PacingAfterAHoldUp,
                         testing::Values(HoldUp{100'000, 4}, HoldUp{1'500'000, 16}, HoldUp{3'000'000, 99}));

// A system call that takes nearly as long over each frame as the bucket takes to drain one has paced them
// itself. At 9 us a frame the queue catches up as fast as the wire carries them, where a bucket that took the
// frames of a call to come all at its end would hold the queue to one a drain time, 9470 ns.
TEST_F(Pacing, OnARealWireTakesTheFramesOfACallToHaveLeftOneAfterAnother)
{
    fall_behind_on_a_real_wire(40, 9'000, 9'000);
    adapter.advance_until_idle();

    const std::vector<uint64_t> times = departures();
    ASSERT_EQ(times.size(), 40U);
    EXPECT_EQ(times[0], 9'000U);
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_EQ(times[i], 200'000 + 9'000 * i) << i;
}

// A call may also be held up before or after its frames, which then came closer together than it took over
// each. Here one took 2 us: the four that a later call took 36 us over are taken to have come 2 us apart, at
// its end, and the bucket holds 3.37 of them when it returns. It has room for the next 3470 ns later.
TEST_F(Pacing, OnARealWireTakesTheFramesOfACallToHaveComeNoFurtherApartThanTheCallsHaveLatelyTakenAtTheLeast)
{
    fall_behind_on_a_real_wire(10, 2'000, 9'000);
    adapter.advance_to(start + 239'470);

    EXPECT_THAT(departures(), ElementsAre(2'000, 209'000, 218'000, 227'000, 236'000, 248'470));
}

// A system call costs nearly as much as one more packet, so on a real wire a burst that begins a call
// waits for the next when they come less than 10 us apart, and the two leave together: the first a period
// late, the second on time. A burst that is already due when a call begins goes with it. Bursts 10 us apart
// or more leave on their own, as in the tests above.
TEST_F(Pacing, OnARealWireSendsBurstsThatComeCloseTogetherInPairs)
{
    adapter.pace_as_on_a_real_wire();
    make_queues({.kbps = 1'600'000, .burst_size = 1000, .packet_size = 1000});
    send("pppppp");
    adapter.advance_to(start + 4'000);
    adapter.jump_to(start + 7'000);
    adapter.advance_until_idle();
    EXPECT_THAT(departures(), ElementsAre(7'000, 7'000, 15'000, 15'000, 25'000, 25'000));
}

TEST_F(Pacing, WorkRungDuringABacklogDoesNotInheritItsHeadStart)
{
    adapter.pace_as_on_a_real_wire();
    make_queues(steady);
    send("pppp");
    adapter.step();
    adapter.jump_to(start + 100'000);
    adapter.step();
    send(std::string(20, 'd') + 'p');
    adapter.advance_until_idle();
    EXPECT_EQ(departures().back(), 300'000U);
}

} // namespace
} // namespace nibx::test
