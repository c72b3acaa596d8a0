#include "core/clock.h"
#include "core/options.h"
#include "device/ptp_clock.h"
#include "platform/time.h"
#include "rig/rig.h"

#include <algorithm>
#include <future>
#include <thread>

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t second = 1'000'000'000;

kvx_status_t use_ptp_clock(const std::string& ip = "127.0.0.1")
{
    const in_addr address = ipv4(ip);
    kvn_ptp_clock_params clock;
    kvn_init_ptp_clock_v1(&clock);
    kvn_set_ptp_clock_device_v1(&clock, &address);
    return kvn_use_ptp_clock_v1(&clock);
}

kvx_status_t use_fixed_clock()
{
    const kvn_user_clock_params clock{[](void*) { return uint64_t{42}; }};
    return kvn_use_user_clock_v1(&clock);
}

uint64_t library_time()
{
    uint64_t time = 0;
    EXPECT_EQ(kvx_get_time(KVX_TIME_PTP, &time), 0u);
    return time;
}

/// Patient enough for any machine.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PtpClock, StaysWithinFiftyMicrosecondsOfTheAdaptersFromTheFirstRead)
{
    Rig rig{{.timing = Timing::threads}};
    const kvx_clock_config config{KESTROVA_PTP_CLOCK, {.kvx_ptp_clock = {ipv4("127.0.0.1"), 127}}};
    ASSERT_EQ(kvx_set_clock(&config), 0u);

    // How far a reading lies outside the two readings of the adapter's clock around it, so that the machine's
    // speed does not count.
    std::vector<int64_t> errors;
    for (int reading = 0; reading < 101; ++reading) {
        const uint64_t before = rig.adapter.now();
        const uint64_t time = library_time();
        const uint64_t after = rig.adapter.now();
        errors.push_back(
            std::max({static_cast<int64_t>(before - time), static_cast<int64_t>(time - after), int64_t{0}}));
        std::this_thread::sleep_for(4ms);
    }
    std::sort(errors.begin(), errors.end());
    RecordProperty("median_error_ns", std::to_string(errors[50]));
    EXPECT_LE(errors[50], 50'000);

    EXPECT_TRUE(library_options().enable_ptp_hw_rt_clock);
    EXPECT_TRUE(rig.log.has(LogLevel::debug, "based on RTC for device IP 127.0.0.1 with domain 127"));
    EXPECT_TRUE(rig.log.has(LogLevel::info, "RTC timer update interval is set to 125000000 ns"));
}

TEST(PtpClock, TakesARefreshIntervalOfZeroOrLessAsOneMillisecond)
{
    // A period of 0 would keep the refreshing thread firing without a pause.
    for (const char* interval : {"0", "-40"}) {
        SCOPED_TRACE(interval);
        Rig rig{{.env = {{"KESTROVA_RTC_CLOCK_TIMER_INTERVAL", interval}}}};
        ASSERT_EQ(use_ptp_clock(), 0u);
        EXPECT_TRUE(rig.log.has(LogLevel::info, "RTC timer update interval is set to 1000000 ns"));
    }
}

TEST(PtpClock, RunsFromAClockWordThatStandsStillAndFollowsWhenItIsSet)
{
    Rig rig{{.env = {{"KESTROVA_RTC_CLOCK_TIMER_INTERVAL", "5"}}}};
    ASSERT_EQ(use_ptp_clock(), 0u);
    const uint64_t first = library_time();
    EXPECT_GE(first, rig.adapter.now());
    EXPECT_TRUE(eventually([&] { return library_time() > first; }));

    rig.adapter.jump_to(first + 1000 * second);
    EXPECT_TRUE(eventually([&] { return library_time() >= first + 1000 * second; }));
}

/// Follows an adapter whose clock can be set either way.
struct SettableClock final : RTCClock {
    SettableClock() { set_ready(); }
    ~SettableClock() override { stop_refreshing(); }

    kvx_status_t get_time(TimeType, uint64_t&) const override { return KVX_ERR_NOT_SUPPORTED; }
    uint64_t read_device_time() const override { return offset + platform::monotonic_time_ns(); }

    std::atomic<uint64_t> offset{1000 * second};
};

TEST(PtpClock, KeepsItsRefreshIntervalWhenTheAdaptersClockIsSetEitherWay)
{
    Rig rig{{.env = {{"KESTROVA_RTC_CLOCK_TIMER_INTERVAL", "5"}}}};
    ASSERT_EQ(use_ptp_clock(), 0u);
    const auto clock = std::make_shared<SettableClock>();
    set_library_clock(clock);
    ASSERT_EQ(clock->init_rtc_clock(), 0u);

    for (const uint64_t offset : {1'700'000'000 * second, 1'699'999'000 * second}) {
        clock->offset = offset;
        EXPECT_TRUE(eventually([&] {
            const uint64_t next_refresh = settle_timers(*low_priority_manager(), 0);
            const uint64_t time = clock->read_device_time();
            return next_refresh > time - second && next_refresh < time + second;
        })) << offset;
    }
}

TEST(PtpClock, TellsOnlyTheTimeOfDay)
{
    Rig rig;
    ASSERT_EQ(use_ptp_clock(), 0u);
    for (const auto& [type, status] : {std::pair{1u, 0u}, {2u, 0u}, {3u, 351u}}) {
        uint64_t time = 1;
        EXPECT_EQ(kvn_get_time_v1(type, &time), status);
        EXPECT_EQ(time, 0u);
    }
}

TEST(PtpClock, IsRefusedWithoutADeviceThatHasOneAndThePreviousClockStays)
{
    Rig rig{{.env = {{"KESTROVA_ENABLE_PTP_HW_RT_CLOCK", "1"}}, .devices = {{"127.0.0.2"}}, .start = false}};
    rig.adapter.set_device_ids(0x4B56, 0x0A2F, rig.port_of("127.0.0.2"));
    ASSERT_EQ(rig.start(), 0u);

    EXPECT_EQ(use_ptp_clock("192.0.2.1"), 301u);
    EXPECT_TRUE(rig.log.has(LogLevel::critical, "Failed get_win_device for addr 192.0.2.1"));
    EXPECT_EQ(use_ptp_clock("127.0.0.2"), 301u);
    EXPECT_TRUE(rig.log.has(
        LogLevel::error,
        "device ID (2607) doesn't support PTP HW real time clock. Minimal required version: 2608."));
    rig.adapter.fail_call(1);
    EXPECT_EQ(use_ptp_clock(), 301u);
    EXPECT_EQ(rig.log.count("Failed to init PTP time handler."), 3u);

    const ScopedEnv interval{"KESTROVA_RTC_CLOCK_TIMER_INTERVAL", "soon"};
    EXPECT_EQ(use_ptp_clock(), 350u);
    EXPECT_EQ(kvn_use_ptp_clock_v1(nullptr), 351u);
    EXPECT_EQ(library_time(), rig.now());
    EXPECT_FALSE(library_options().enable_ptp_hw_rt_clock);
}

/// Lets go of a clock on the thread of the manager that fires it.
struct ClockDropper final : TimerHandler {
    ~ClockDropper() override { low_priority_manager()->cancel_timers(*this); }

    void on_timer(uint64_t) override
    {
        clock.reset();
        dropped.set_value();
    }

    std::shared_ptr<Clock> clock;
    std::promise<void> dropped;
};

TEST(PtpClock, CanDieOnTheThreadThatRefreshesIt)
{
    Rig rig;
    ASSERT_EQ(use_ptp_clock(), 0u);
    ClockDropper dropper;
    dropper.clock = library_clock();
    const std::weak_ptr<Clock> ptp_clock = dropper.clock;
    ASSERT_EQ(use_fixed_clock(), 0u);

    low_priority_manager()->register_timer_event(0, 0, &dropper, false);
    ASSERT_EQ(dropper.dropped.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(ptp_clock.expired());
    EXPECT_EQ(settle_timers(*low_priority_manager(), 42), UINT64_MAX) << "its timer went with it";
}

TEST(PtpClock, CanBeSwitchedAtAnyMomentWhileOthersReadItAndRegisterMemory)
{
    Rig rig{{.timing = Timing::threads, .env = {{"KESTROVA_RTC_CLOCK_TIMER_INTERVAL", "1"}}}};
    ASSERT_EQ(use_fixed_clock(), 0u);
    const uint64_t long_ago = rig.adapter.now() - 100 * second;

    const auto read_and_register = [&](const std::stop_token& stop) {
        uint8_t memory[64];
        for (uint32_t key = 0; !stop.stop_requested(); std::this_thread::yield()) {
            const uint64_t time = library_time();
            ASSERT_TRUE(time == 42 || (time > long_ago && time < rig.adapter.now() + 100 * second)) << time;
            ASSERT_EQ(kvx_register_memory(memory, sizeof memory, ipv4("127.0.0.1"), &key), 0u);
            ASSERT_EQ(kvx_deregister_memory(key, ipv4("127.0.0.1")), 0u);
        }
    };
    const auto switch_clocks = [] {
        for (int round = 0; round < 10; ++round) {
            EXPECT_EQ(use_ptp_clock(), 0u);
            std::this_thread::sleep_for(round * 300us);
            EXPECT_EQ(use_fixed_clock(), 0u);
        }
    };
    const std::jthread readers[] = {std::jthread{read_and_register}, std::jthread{read_and_register}};
    const std::jthread other_switcher{switch_clocks};
    switch_clocks();
}

} // namespace
} // namespace kestrova::test
