// Timers in the order of their due times, and the interface of what they drive.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace kestrova {

/// Something that timers drive. Timers do not own it: the destructor of the most derived class calls
/// EventHandlerManager::cancel_timers before anything else.
class TimerHandler {
public:
    TimerHandler() = default;
    TimerHandler(const TimerHandler&) = delete;
    TimerHandler& operator=(const TimerHandler&) = delete;
    virtual ~TimerHandler() = default;

    /// Runs on the manager's thread.
    virtual void on_timer(uint64_t argument) = 0;

    /// A timer counts from its registration until it is removed or, if one-shot, its on_timer has returned.
    int32_t pending_timers() const { return pending_.load(std::memory_order_acquire); }

private:
    friend class TimerList;

    std::atomic<int32_t> pending_{0};
};

struct TimerEvent {
    /// Nanoseconds on the scale of Clock::now.
    uint64_t due_time = 0;
    uint64_t period = 0;
    TimerHandler* handler = nullptr;
    uint64_t argument = 0;
    bool periodic = false;
    /// Links of a circular list; a record that is in no list is a circle of its own.
    TimerEvent* next = this;
    TimerEvent* previous = this;
};

/// Only the two operations on the pool may be called from another thread than the list's own.
class TimerList {
public:
    TimerList();
    TimerList(const TimerList&) = delete;
    TimerList& operator=(const TimerList&) = delete;

    /// A record from the pool, already counted as pending on its handler.
    TimerEvent& take_timer_node(TimerHandler& handler);

    /// Gives back a record that is in no list. From here on its handler may die.
    void free_timer_node(TimerEvent& event);

    /// The record goes ahead of older ones with the same due time.
    void insert_sorted(TimerEvent& event);

    /// Takes a timer out and frees it. An on_timer may do this to any timer, its own included.
    void remove(TimerEvent& event);

    /// The earliest timer of this handler, or null.
    TimerEvent* find(const TimerHandler* handler);

    bool empty() const { return scheduled_.next == &scheduled_; }
    uint64_t first_due_time() const { return scheduled_.next->due_time; }

    /// Fires, once each, the timers that are due at `now`, and returns how many they were.
    unsigned fire_expired_timers(uint64_t now);

private:
    void fire(TimerEvent& event);

    TimerEvent scheduled_;
    /// The timers of the pass that is under way; the first is the one that is firing.
    TimerEvent expired_;

    std::mutex pool_mutex_;
    std::deque<TimerEvent> records_;
    std::vector<TimerEvent*> pool_;
};

} // namespace kestrova
