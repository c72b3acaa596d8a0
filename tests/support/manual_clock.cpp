#include "support/manual_clock.h"

#include "core/clock.h"

#include <condition_variable>
#include <mutex>

namespace kestrova::test {
namespace {

class Sentinel final : public TimerHandler {
public:
    explicit Sentinel(EventHandlerManager& manager) : manager_{manager} {}
    ~Sentinel() override { manager_.cancel_timers(*this); }

    uint64_t wait_for_turn(uint64_t due_time)
    {
        manager_.register_timer_event(due_time, 0, this, false);
        std::unique_lock lock{mutex_};
        fired_.wait(lock, [this] { return has_fired_; });
        has_fired_ = false;
        return next_due_time_;
    }

private:
    void on_timer(uint64_t) override
    {
        const std::lock_guard guard{mutex_};
        next_due_time_ = manager_.next_due_time();
        has_fired_ = true;
        fired_.notify_one();
    }

    EventHandlerManager& manager_;
    std::mutex mutex_;
    std::condition_variable fired_;
    bool has_fired_ = false;
    uint64_t next_due_time_ = 0;
};

} // namespace

uint64_t settle_timers(EventHandlerManager& manager, uint64_t now)
{
    // The first may go ahead of older timers of the same time; the second fires in a later pass. A periodic
    // timer that fell behind by more than two periods may still be catching up.
    Sentinel sentinel{manager};
    sentinel.wait_for_turn(now);
    return sentinel.wait_for_turn(now);
}

void ManualClock::install()
{
    set_library_clock(std::make_shared<ExternalClock>(&ManualClock::read, this));
}

void ManualClock::advance_to(uint64_t time)
{
    set(time);
    if (const auto manager = high_priority_manager())
        settle_timers(*manager, time);
}

} // namespace kestrova::test
