// Streams come and go for a long time, and the process stays the size it was.
#include "endurance/allocation/heap.h"
#include "endurance/fixtures/footprint.h"

namespace kestrova::test {
namespace {

void cycle(Rig& rig, size_t count)
{
    for (size_t i = 0; i < count && !testing::Test::HasFailure(); ++i) {
        Link link{rig, link_kinds[i % link_kinds.size()], {static_cast<uint16_t>(i % 200)}};
        ASSERT_EQ(link.open(), KVX_OK) << "cycle " << i;
        EXPECT_TRUE(link.carries_a_chunk());
        ASSERT_EQ(link.close_when_idle(), KVX_OK);
    }
    // The timer thread lets go of what it still held.
    rig.run_for(1'000'000'000);
}

TEST(Cycles, AThousandLeaveMemoryDescriptorsAndAdapterObjectsAsTheyWere)
{
    Rig rig{{.env = small_generic_streams, .log_level = LogLevel::off}};
    ASSERT_EQ(configure_device_for_every_kind(), KVX_OK);
    // The first streams open the device, and give the tables their size.
    cycle(rig, 2 * link_kinds.size());
    const auto objects = rig.adapter.live_objects();
    const size_t descriptors = open_descriptors();
    const size_t mapped = mapped_bytes();
    const size_t heap = heap_bytes();

    cycle(rig, 1000);

    EXPECT_EQ(heap_bytes(), heap);
    EXPECT_LE(open_descriptors(), descriptors + descriptor_slack);
    EXPECT_EQ(rig.adapter.live_objects(), objects);
    // A sanitizer maps memory of its own as it goes.
    if (std::string_view{KESTROVA_SANITIZERS}.empty()) {
        EXPECT_LE(mapped_bytes(), mapped + mapping_slack);
    }
}

} // namespace
} // namespace kestrova::test
