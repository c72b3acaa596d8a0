/*
 * Keeps a clock on adapter time by sampling it against the host's monotonic clock and converting
 * in between. current_time applies the conversion, refresh feeds it samples, and on_timer calls
 * refresh from a timer that itself runs on the library clock. init_rtc_clock starts that cycle
 * once the clock is ready, and stop_refreshing ends it.
 */
#include "device/ptp_clock.h"

#include "core/log.h"
#include "core/options.h"
#include "platform/time.h"

#include <algorithm>

namespace kestrova {
namespace {

uint64_t read_refresh_interval()
{
    constexpr int32_t default_milliseconds = 125;
    const std::string text = env_to_string(env::rtc_clock_timer_interval);
    // Values below 1 are raised to 1, so the interval is never 0: a setting of 0 gives 1 ms, or
    // 1,000,000 ns, and no setting gives 125,000,000 ns.
    const int32_t milliseconds = text.empty() ? default_milliseconds : std::max(text_to_int32(text), 1);
    return static_cast<uint64_t>(milliseconds) * 1'000'000;
}

} // namespace

PTPClock::PTPClock(TimeHandler handler, void* context) : Clock{handler, context}
{
    KV_LOG(debug, "");
}

PTPClock::~PTPClock()
{
    KV_LOG(debug, "");
}

RTCClock::RTCClock()
    : PTPClock{&RTCClock::current_time, this},
      manager_{low_priority_manager()},
      refresh_interval_{read_refresh_interval()}
{
    KV_LOG(debug, "");
    KV_LOG(info, "RTC timer update interval is set to {} ns", refresh_interval_);
}

RTCClock::~RTCClock()
{
    KV_LOG(debug, "");
}

uint64_t RTCClock::current_time(void* clock)
{
    return static_cast<const RTCClock*>(clock)->conversion_.to_device_time(platform::monotonic_time_ns());
}

kvx_status_t RTCClock::init_rtc_clock()
{
    KV_LOG(debug, "");
    if (!is_ready())
        return KVX_ERR_NOT_STARTED;
    refresh();
    return restart_timer();
}

kvx_status_t RTCClock::restart_timer()
{
    const std::lock_guard guard{timer_mutex_};
    const auto manager = manager_.lock();
    if (!manager || stopped_)
        return KVX_OK;

    manager->cancel_timers(*this);
    if (!manager->register_timer_event(now() + refresh_interval_, refresh_interval_, this, true)) {
        KV_LOG_AS("init_rtc_clock", error, "RTC timer event initialization is failed");
        return KVX_ERR_NOT_STARTED;
    }
    return KVX_OK;
}

bool RTCClock::refresh()
{
    const auto sample = sample_clocks([this] { return read_device_time(); }, platform::monotonic_time_ns);
    if (sample)
        conversion_.add_sample(*sample);
    return sample.has_value();
}

void RTCClock::on_timer(uint64_t /*argument*/)
{
    const uint64_t before = now();
    refresh();

    // The timer runs on this very clock. When PTP sets the adapter's clock back, no refresh would fall due
    // until the time had come round again; when it sets it forward, one would for every period skipped.
    const uint64_t after = now();
    // Adding on both sides keeps the unsigned values from wrapping below 0. With 125 ms, a step
    // from 1000 to 800 restarts the timer, since 925 is less than 1000; a move to 1100 leaves it
    // running.
    if (after + refresh_interval_ < before || after > before + refresh_interval_)
        restart_timer();
}

void RTCClock::stop_refreshing()
{
    {
        // A restart_timer already under way finishes before the flag is set, and a later one sees
        // the flag and registers nothing, so it adds no timer after the removal below.
        const std::lock_guard guard{timer_mutex_};
        stopped_ = true;
    }
    const auto manager = manager_.lock();
    if (!manager || pending_timers() == 0)
        return;
    manager->unregister_timer_event(this, nullptr);
    // That only queued the removal; this waits for it.
    manager->cancel_timers(*this);
}

} // namespace kestrova
