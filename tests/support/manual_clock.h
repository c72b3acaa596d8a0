// A clock that moves only when a test moves it.
#pragma once

#include "core/event_handler_manager.h"

#include <atomic>
#include <cstdint>

namespace kestrova::test {

/// Returns once the manager has applied every request made so far and fired every timer due at `now`. The
/// result is the due time of the next timer, or UINT64_MAX.
uint64_t settle_timers(EventHandlerManager& manager, uint64_t now);

class ManualClock {
public:
    explicit ManualClock(uint64_t start = 1'700'000'000'000'000'000) : time_{start} {}

    /// The clock handler; its context is the ManualClock.
    static uint64_t read(void* clock) { return static_cast<ManualClock*>(clock)->now(); }

    /// Makes this the library clock. It must outlive clean-up, or the choice of another clock.
    void install();

    uint64_t now() const { return time_; }

    /// Moves the time and does not wait for the timers.
    void set(uint64_t time) { time_ = time; }

    /// Moves the time, and returns once the high-priority thread has fired all that is due.
    void advance_to(uint64_t time);
    void advance(uint64_t duration) { advance_to(now() + duration); }

private:
    std::atomic<uint64_t> time_;
};

} // namespace kestrova::test
