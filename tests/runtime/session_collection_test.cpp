/*
 * Exercises slot allocation and id lookup in a session collection whose sessions merely store
 * their own slot number. The registry takes a free slot, occupies it and returns its id, so a
 * lookup can be checked by comparing the stored number with the slot. The capacity comes from an
 * environment variable that must be set before the registry is constructed.
 */
#include "runtime/session_collection.h"
#include "support/log_capture.h"

#include <set>

namespace kestrova::test {
namespace {

/// Sessions that are just their slot numbers.
template <Direction direction>
class Registry : public SessionCollection<size_t, direction> {
public:
    int32_t add()
    {
        const std::optional<size_t> slot = this->get_empty_slot();
        if (!slot)
            return -1;
        this->occupy(*slot, std::make_shared<size_t>(*slot));
        return this->id_of(*slot);
    }

    using SessionCollection<size_t, direction>::vacate;
};

TEST(SessionCollection, ReusesSlotZeroAtOnceAndTheOthersInTurn)
{
    const LogCapture log;
    const ScopedEnv size{"KESTROVA_SESSION_MAP_SIZE", "4"};
    Registry<Direction::transmit> registry;
    for (int32_t id : {0, 1, 2})
        EXPECT_EQ(registry.add(), id);
    // Slot 0 is handed out first although it was freed last. Slot 3, not used so far, then comes
    // before slot 1, which went to the back of the queue; after that all four are taken and -1
    // follows.
    registry.vacate(1);
    registry.vacate(0);
    for (int32_t id : {0, 3, 1, -1})
        EXPECT_EQ(registry.add(), id);
    EXPECT_TRUE(log.has(LogLevel::critical, "already have 4 opened sessions"));
}

TEST(SessionCollection, IdsAreUniqueAndRoutableAtTheLargestCapacity)
{
    const LogCapture log;
    const ScopedEnv size{"KESTROVA_SESSION_MAP_SIZE", "30000"};
    Registry<Direction::transmit> transmit;
    Registry<Direction::receive> receive;
    std::set<int32_t> ids;
    for (size_t slot = 0; slot < 30000; ++slot) {
        const int32_t out = transmit.add(), in = receive.add();
        ids.insert({out, in});
        // Up to here a receive id is the slot with bit 0x800 set, so slot 5 gives 5 and 2053. From
        // slot 2048 on, that bit is part of the slot number itself, so only uniqueness and routing
        // are checked.
        if (slot < 2048) {
            ASSERT_EQ(std::pair(out, in), std::pair(int32_t(slot), int32_t(slot | 0x800)));
        }
        ASSERT_EQ(*transmit.find_session(out), slot);
        ASSERT_EQ(*receive.find_session(in), slot);
        ASSERT_FALSE(transmit.find_session(in) || receive.find_session(out));
    }
    EXPECT_EQ(ids.size(), 60000u);
    EXPECT_FALSE(transmit.find_session(INT32_MIN) || receive.find_session(-1));
}

} // namespace
} // namespace kestrova::test
