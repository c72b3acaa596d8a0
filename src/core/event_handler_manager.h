// The library's two threads. Each owns a timer list; other threads reach it only by queueing requests.
#pragma once

#include "core/clock.h"
#include "core/thread_affinity.h"
#include "core/timer_list.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova {

enum EventAction { EVENT_ACTION_ADD, EVENT_ACTION_REMOVE, EVENT_ACTION_REMOVE_ALL };

struct RegistrationAction {
    EventAction action;
    TimerHandler* handler;
    /// The timer to add, filled in, or the one to remove.
    TimerEvent* event;
};

class EventHandlerManager {
public:
    virtual ~EventHandlerManager();

    /// Starts the thread, pinned when a mask is given. Returns 0, or -1 for a manager that was stopped.
    /// The library clock must exist for as long as the thread runs.
    int start_thread(const CpuMask* mask);

    /// Stops and joins the thread. No timer fires afterwards and requests are discarded.
    void stop_thread();

    /// Schedules a timer, from any thread and without allocating. Times are nanoseconds of Clock::now.
    /// `argument` is what on_timer gets. Returns null for a null handler.
    TimerEvent* register_timer_event(uint64_t first_due_time, uint64_t period, TimerHandler* handler,
                                     bool periodic, uint64_t argument = 0);

    /// Asks for the removal of a periodic timer, or with a null event of the handler's earliest timer.
    void unregister_timer_event(TimerHandler* handler, TimerEvent* event);

    /// Removes every timer of a handler that is about to die. When it returns, none is queued, listed or
    /// running on another thread. It may be called on the manager's own thread, even from an on_timer, but
    /// not under a lock that an on_timer takes.
    void cancel_timers(TimerHandler& handler);

    /// For an on_timer: when the first timer beyond those of the present pass is due; UINT64_MAX for none.
    uint64_t next_due_time() const { return timers_.empty() ? UINT64_MAX : timers_.first_due_time(); }

protected:
    EventHandlerManager(int priority, const char* thread_name);

    /// Passes the time until `due_time` or until a request arrives. It may return earlier.
    virtual void wait_for_timer(uint64_t due_time) = 0;

    /// Nanoseconds until `lead` before a due time, on the host's 100 ns grid; 0 when that moment has passed.
    uint64_t time_until(uint64_t due_time, uint64_t lead);

    /// Blocks for that many nanoseconds, or until there is a request.
    void sleep_for(uint64_t duration);

    uint32_t wakeup_lead() const { return wakeup_lead_; }

    /// The thread's working priority, which is the normal one when pinning it failed.
    int priority() const { return priority_; }

private:
    void thread_main();
    bool fire_expired_timers();
    /// False when the manager has stopped and the request is discarded.
    bool post_action(const RegistrationAction& request);
    bool apply_next_request();
    void handle_registration_action(const RegistrationAction& request);
    bool must_wake_up() const { return !posted_.empty() || !running_ || timers_changed_; }
    void sleep_until_request();
    void free_evh_resources();

    const char* const thread_name_;
    int priority_;
    uint32_t wakeup_lead_;
    TimerList timers_;
    ClockReader clock_;
    /// A clock that dies with the reader's reference cancels its timers after the thread has planned its
    /// sleep.
    bool timers_changed_ = false;

    std::mutex mutex_;
    std::condition_variable wake_up_;
    /// Requests are posted to one vector while the thread works through the other; neither is reallocated.
    std::vector<RegistrationAction> posted_;
    std::vector<RegistrationAction> taken_;
    size_t next_taken_ = 0;
    /// Lets the spinning thread look for requests without the mutex.
    std::atomic<bool> any_posted_{false};

    std::atomic<bool> running_{true};
    /// True from the start of the thread until it can fire no more.
    std::atomic<bool> thread_active_{false};
    std::thread thread_;
};

/// Rings doorbells on time and collects statistics. It wakes early and spins up to a due time.
class EventHandlerManagerHigh final : public EventHandlerManager {
public:
    EventHandlerManagerHigh();
    ~EventHandlerManagerHigh() override;

    /// From now on the thread spins whenever a timer is scheduled.
    void disable_sleep() { sleep_enabled_.store(false, std::memory_order_relaxed); }

private:
    void wait_for_timer(uint64_t due_time) override;

    std::atomic<bool> sleep_enabled_{true};
};

/// Refreshes the PTP clock. It always sleeps.
class EventHandlerManagerLow final : public EventHandlerManager {
public:
    EventHandlerManagerLow();
    ~EventHandlerManagerLow() override;

private:
    void wait_for_timer(uint64_t due_time) override;
};

/// The process-wide managers. The first exists from start-up on, the second once the PTP clock was chosen.
std::shared_ptr<EventHandlerManagerHigh> high_priority_manager();
std::shared_ptr<EventHandlerManagerLow> low_priority_manager();

/// The previous manager is stopped here, whoever else still holds it.
void set_high_priority_manager(std::shared_ptr<EventHandlerManagerHigh> manager);
void set_low_priority_manager(std::shared_ptr<EventHandlerManagerLow> manager);

} // namespace kestrova
