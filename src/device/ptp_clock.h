// A library clock that follows an adapter's real-time clock, which PTP keeps on TAI.
#pragma once

#include "core/clock.h"
#include "core/event_handler_manager.h"
#include "device/clock_conversion.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace kestrova {

class PTPClock : public Clock {
public:
    ~PTPClock() override;

    /// Whether the adapter's clock has been read. A clock that is not ready is of no use.
    bool is_ready() const { return ready_; }

protected:
    PTPClock(TimeHandler handler, void* context);
    void set_ready() { ready_ = true; }

private:
    bool ready_ = false;
};

/// Extrapolates from samples that the low-priority thread takes.
class RTCClock : public PTPClock, private TimerHandler {
public:
    ~RTCClock() override;

    /// Starts the periodic refresh. This must be the library clock by then, since the timer runs on it.
    kvx_status_t init_rtc_clock();

protected:
    RTCClock();

    /// Takes a sample. When the adapter cannot be read, the last conversion stays and the result is false.
    bool refresh();

    /// For the destructor of the most derived class. It may run on any thread, the refreshing one included.
    void stop_refreshing();

private:
    /// Nanoseconds; 0 when the adapter cannot be read.
    virtual uint64_t read_device_time() const = 0;

    static uint64_t current_time(void* clock);
    void on_timer(uint64_t argument) override;
    kvx_status_t restart_timer();

    const std::weak_ptr<EventHandlerManagerLow> manager_;
    /// Nanoseconds.
    const uint64_t refresh_interval_;
    ClockConversion conversion_;

    /// Keeps the refreshing thread from starting a timer behind the destructor's back.
    std::mutex timer_mutex_;
    bool stopped_ = false;
};

} // namespace kestrova
