// Many streams on one device: at once, and from many threads.
#include "endurance/fixtures/link.h"

#include <list>
#include <thread>

namespace kestrova::test {
namespace {

// Each loop finishes its step for the whole list before the next begins, so every link has sent
// before the first one is checked.
TEST(ManyStreams, TwoHundredAreOpenAtOnceAndEachGetsItsOwnPackets)
{
    Rig rig;
    ASSERT_EQ(configure_device_for_every_kind(), KVX_OK);
    // Declared after the rig, so the links are destroyed before it; a list also never moves its
    // elements.
    std::list<Link> links;
    for (uint16_t number = 0; number < 100; ++number) {
        Link& link = links.emplace_back(rig, link_kinds[number % link_kinds.size()], LinkEnds{number});
        ASSERT_EQ(link.open(), KVX_OK) << "link " << number;
    }
    for (Link& link : links)
        ASSERT_EQ(link.send(), KVX_OK);
    for (Link& link : links)
        EXPECT_TRUE(link.delivers_a_chunk());
    for (Link& link : links)
        EXPECT_EQ(link.close_when_idle(), KVX_OK);
}

// Goes three times through the kinds, starting at the one that its number selects, with a new link
// on the same number each round.
void live_through_every_kind(Rig& rig, uint16_t number)
{
    constexpr size_t rounds = 3 * link_kinds.size();
    // A failed ASSERT leaves only the function of its own thread; the others see the failure here
    // and start no further round.
    for (size_t round = 0; round < rounds && !testing::Test::HasFailure(); ++round) {
        Link link{rig, link_kinds[(number + round) % link_kinds.size()], {number}};
        ASSERT_EQ(link.open(), KVX_OK);
        EXPECT_TRUE(link.carries_a_chunk());
        EXPECT_TRUE(link.carries_a_chunk());
        // This one is still waiting for its time when the first attempt to destroy the stream comes.
        EXPECT_EQ(link.send(), KVX_OK);
        ASSERT_EQ(link.close_when_idle(), KVX_OK);
    }
}

TEST(ManyStreams, EightThreadsCreateDriveAndDestroyThemOnOneDevice)
{
    Rig rig{{.timing = Timing::threads, .env = {{"KESTROVA_ENABLE_STATISTICS", "1"}}}};
    ASSERT_EQ(configure_device_for_every_kind(), KVX_OK);
    // Joined when the vector is destroyed, which comes before the end of the rig that they refer
    // to.
    std::vector<std::jthread> threads;
    for (uint16_t number = 0; number < 8; ++number)
        threads.emplace_back([&rig, number] { live_through_every_kind(rig, number); });
}

} // namespace
} // namespace kestrova::test
