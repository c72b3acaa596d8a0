#include "rig/rig.h"

#include "device/device_collection.h"

#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

struct TimeRecorder final : TimerHandler {
    explicit TimeRecorder(Rig& watched) : rig{watched} {}
    ~TimeRecorder() override { high_priority_manager()->cancel_timers(*this); }

    void on_timer(uint64_t) override
    {
        EXPECT_EQ(rig.adapter.now(), rig.now());
        times.push_back(rig.now());
    }

    Rig& rig;
    std::vector<uint64_t> times;
};

TEST(Rig, FiresEachTimerAtItsDueTimeOnBothClocks)
{
    Rig rig;
    TimeRecorder recorder{rig};
    const uint64_t start = rig.now();
    high_priority_manager()->register_timer_event(start + 700, 0, &recorder, false);
    high_priority_manager()->register_timer_event(start + 300, 500, &recorder, true);

    rig.run_for(1300);
    EXPECT_THAT(recorder.times, testing::ElementsAre(start + 300, start + 700, start + 800, start + 1300));
    rig.run_for(10);
    EXPECT_EQ(rig.adapter.now(), start + 1310);
}

TEST(Rig, AddsDevicesOnRequest)
{
    Rig rig{{.devices = {{"127.0.0.2"}, {"127.0.0.3", 100}}}};

    EXPECT_EQ(find_device_by_ip("127.0.0.2")->vlan_id(), 0);
    EXPECT_EQ(find_device_by_ip("127.0.0.3")->vlan_id(), 100);
    EXPECT_EQ(find_device_by_ip("127.0.0.3")->port().mac, (MacAddress{0x02, 0x4B, 0x56, 0, 0, 2}));
}

} // namespace
} // namespace kestrova::test
