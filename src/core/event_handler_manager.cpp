/*
 * Runs timers on dedicated threads that take their orders through a queue. Callers append requests
 * to posted_ under the mutex; the manager's thread swaps that vector with taken_, applies a few
 * requests per turn, fires what is due and otherwise leaves the wait to the subclass. Timers enter
 * and leave the sorted list on that thread alone, so cancelling from elsewhere means posting a
 * request and waiting for it. No timer fires before start_thread, and stop_thread is final: a
 * stopped manager is replaced, not restarted.
 */
#include "core/event_handler_manager.h"

#include "core/format_text.h"
#include "core/log.h"
#include "core/options.h"
#include "platform/environment.h"
#include "platform/thread.h"
#include "util/process_wide.h"
#include "util/shared_slot.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

namespace kestrova {
namespace {

constexpr int high_thread_priority = 14;
// In nanoseconds, so 2 ms.
constexpr uint32_t default_wakeup_lead = 2'000'000;

/// So that a burst of requests cannot delay a timer that falls due.
constexpr int requests_per_turn = 3;
constexpr size_t initial_queue_capacity = 2000;

/// A shorter sleep would be mostly the scheduler's delay.
constexpr uint64_t shortest_high_priority_sleep = 1'000'000;

/// Keeps a far due time from overflowing the host's time arithmetic.
constexpr uint64_t longest_sleep = 3'600'000'000'000;

constexpr uint64_t wait_granularity = 100;

/// The manager whose thread this is.
thread_local const EventHandlerManager* current_manager = nullptr;

/// The lead is kept in nanoseconds in 32 bits: a negative one, or one of more than about 71 minutes, would
/// wrap.
constexpr int32_t longest_wakeup_lead_us = std::numeric_limits<uint32_t>::max() / 1000;

// The variable is in microseconds and the result in nanoseconds: "500" gives 500,000. The largest
// value accepted, 4,294,967, gives 4,294,967,000, which still fits in 32 bits.
uint32_t read_wakeup_lead()
{
    const std::string text = env_to_string(env::wakeup_to_frame);
    if (text.empty())
        return default_wakeup_lead;
    const int32_t microseconds = text_to_int32(text);
    if (microseconds < 0 || microseconds > longest_wakeup_lead_us)
        throw std::out_of_range{format_text("{} is {} microseconds, outside the 0 to {} that it may be",
                                            env::wakeup_to_frame, microseconds, longest_wakeup_lead_us)};
    return static_cast<uint32_t>(microseconds) * 1000;
}

void print_thread_info(const char* name)
{
    KV_LOG(info, "{}: PID = {}, thread ID = {}", name, platform::current_process_id(),
           platform::current_thread_id());
}

template <typename Manager>
void replace_manager(std::shared_ptr<Manager> manager)
{
    // Stopped here, since its last holder could be a handler that dies on the very thread to be joined.
    if (const auto previous = process_wide<SharedSlot<Manager>>().load())
        previous->stop_thread();
    // Until this exchange the slot still hands out the stopped manager, which discards requests.
    // The new one is only published here; starting it is left to the caller.
    process_wide<SharedSlot<Manager>>().exchange(std::move(manager));
}

} // namespace

EventHandlerManager::EventHandlerManager(int priority, const char* thread_name)
    : thread_name_{thread_name}, priority_{priority}
{
    // Both vectors need the room, because they trade places at each swap.
    posted_.reserve(initial_queue_capacity);
    taken_.reserve(initial_queue_capacity);
    KV_LOG(debug, "");
    wakeup_lead_ = read_wakeup_lead();
    KV_LOG(info, "will wakeup before frame begin event in {} ns", wakeup_lead_);
}

EventHandlerManager::~EventHandlerManager()
{
    KV_LOG(debug, "");
    free_evh_resources();
}

void EventHandlerManager::free_evh_resources()
{
    KV_LOG(debug, "");
    stop_thread();
    KV_LOG(debug, "Thread stopped");
}

// Holds the mutex across creation and pinning, so the new thread blocks in thread_main until its
// priority is settled. If the thread is already up, the call returns 0 and ignores the mask.
int EventHandlerManager::start_thread(const CpuMask* mask)
{
    const std::lock_guard guard{mutex_};
    if (thread_active_)
        return 0;
    if (!running_)
        return -1;

    KV_LOG(debug, "Starting internal thread");
    thread_ = platform::start_own_thread([this] { thread_main(); });
    thread_active_ = true;
    if (mask && !kestrova_set_thread_affinity(thread_, *mask))
        priority_ = platform::normal_thread_priority;
    KV_LOG(debug, "Started event handler thread");
    return 0;
}

// Only the first call joins; a later one, such as the base destructor's after the derived one's,
// returns at once. It must not run on the manager's own thread, which cannot join itself.
void EventHandlerManager::stop_thread()
{
    {
        const std::lock_guard guard{mutex_};
        // Cleared under the mutex, so that a thread about to sleep either sees it in must_wake_up
        // or is already waiting for the notification. The join comes after the unlock because the
        // waking thread needs the mutex.
        if (!running_.exchange(false))
            return;
        wake_up_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    thread_active_ = false;
    KV_LOG(debug, "event handler thread stopped");
}

TimerEvent* EventHandlerManager::register_timer_event(uint64_t first_due_time, uint64_t period,
                                                      TimerHandler* handler, bool periodic, uint64_t argument)
{
    if (!handler) {
        KV_LOG(warning, "bad timer handler is null");
        return nullptr;
    }
    TimerEvent& event = timers_.take_timer_node(*handler);
    // The node is filled in before it is posted, since from then on the manager's thread may
    // insert it. The mutex in post_action makes the fields visible there.
    event.due_time = first_due_time;
    event.period = period;
    event.periodic = periodic;
    event.argument = argument;
    try {
        if (!post_action({EVENT_ACTION_ADD, handler, &event}))
            timers_.free_timer_node(event);
    } catch (const std::bad_alloc&) {
        timers_.free_timer_node(event);
        throw;
    }
    return &event;
}

// Only queues the request, so the timer can still fire until the manager's thread gets to it.
// cancel_timers is the call that waits.
void EventHandlerManager::unregister_timer_event(TimerHandler* handler, TimerEvent* event)
{
    KV_LOG(debug, "timer handler {}", static_cast<const void*>(handler));
    post_action({EVENT_ACTION_REMOVE, handler, event});
}

void EventHandlerManager::cancel_timers(TimerHandler& handler)
{
    if (handler.pending_timers() == 0)
        return;

    const RegistrationAction remove_all{EVENT_ACTION_REMOVE_ALL, &handler, nullptr};
    // On the manager's own thread a wait would never end, so the work is done on the spot.
    // Requests already queued are applied first; otherwise an add still waiting there would put a
    // timer back after the removal.
    if (current_manager == this) {
        while (apply_next_request()) {
        }
        handle_registration_action(remove_all);
        timers_changed_ = true;
        return;
    }
    for (bool posted = false; !posted;) {
        try {
            post_action(remove_all);
            posted = true;
        } catch (const std::bad_alloc&) {
            // Destructors call this and cannot fail. The thread is about to empty the queue.
            std::this_thread::yield();
        }
    }
    // A thread that has stopped fires nothing more, so that ends the wait as well.
    while (handler.pending_timers() != 0 && thread_active_)
        std::this_thread::yield();
}

bool EventHandlerManager::post_action(const RegistrationAction& request)
{
    {
        const std::lock_guard guard{mutex_};
        if (!running_)
            return false;
        posted_.push_back(request);
        // Relaxed order is enough, since the requests themselves are handed over under the mutex.
        // A thread that misses the flag still finds posted_ filled when must_wake_up checks it
        // before sleeping.
        any_posted_.store(true, std::memory_order_relaxed);
    }
    wake_up_.notify_one();
    return true;
}

void EventHandlerManager::thread_main()
{
    current_manager = this;
    {
        // start_thread settles the priority under the mutex.
        const std::lock_guard guard{mutex_};
        platform::set_current_thread_priority(priority_);
    }
    print_thread_info(thread_name_);

    while (running_.load(std::memory_order_relaxed)) {
        // Requests get their turn even while timers keep firing, or one of period 0 could never be removed.
        const bool fired = fire_expired_timers();
        int applied = 0;
        while (applied < requests_per_turn && apply_next_request())
            ++applied;
        if (fired || applied != 0)
            continue;

        // Cleared before the due time is read. A cancellation after this point sets it again and
        // cuts short a sleep planned from the old list.
        timers_changed_ = false;
        if (timers_.empty())
            sleep_until_request();
        else
            wait_for_timer(timers_.first_due_time());
    }
    // Dropped while current_manager is still set, so a clock that dies here and cancels its timers
    // takes the own-thread branch of cancel_timers.
    clock_.release();
}

bool EventHandlerManager::fire_expired_timers()
{
    // With no timers the clock is not read, so the reader does not take hold of it again.
    if (timers_.empty())
        return false;
    return timers_.fire_expired_timers(clock_.now()) != 0;
}

// Works through taken_ by index and fetches a new batch only when it is used up, which keeps the
// order of posting. With five requests waiting, one turn of thread_main applies three and the next
// the other two.
bool EventHandlerManager::apply_next_request()
{
    if (next_taken_ == taken_.size()) {
        if (!any_posted_.load(std::memory_order_relaxed))
            return false;
        // Emptied before the swap, so that callers get back a vector with no requests but with its
        // capacity.
        taken_.clear();
        next_taken_ = 0;
        const std::lock_guard guard{mutex_};
        taken_.swap(posted_);
        any_posted_.store(false, std::memory_order_relaxed);
    }
    handle_registration_action(taken_[next_taken_++]);
    return true;
}

void EventHandlerManager::handle_registration_action(const RegistrationAction& request)
{
    switch (request.action) {
    case EVENT_ACTION_ADD:
        timers_.insert_sorted(*request.event);
        return;
    case EVENT_ACTION_REMOVE:
        // Finding nothing is normal, for instance when the handler's timers were cancelled before.
        if (TimerEvent* event = request.event ? request.event : timers_.find(request.handler))
            timers_.remove(*event);
        else
            KV_LOG(debug, "failed removing node");
        return;
    case EVENT_ACTION_REMOVE_ALL:
        while (TimerEvent* event = timers_.find(request.handler))
            timers_.remove(*event);
        return;
    }
    KV_LOG(debug, "illegal event action! {}", static_cast<int>(request.action));
}

uint64_t EventHandlerManager::time_until(uint64_t due_time, uint64_t lead)
{
    // Each subtraction is capped by std::min, as unsigned values would wrap. Due at 5,000,250 with
    // a lead of 2,000,000, the target is 3,000,250, rounded down to 3,000,200; at time 1,000,000
    // that leaves 2,000,200. A due time smaller than the lead gives 0.
    const uint64_t target = (due_time - std::min(lead, due_time)) / wait_granularity * wait_granularity;
    return target - std::min(target, clock_.now());
}

void EventHandlerManager::sleep_until_request()
{
    clock_.release();
    std::unique_lock lock{mutex_};
    wake_up_.wait(lock, [this] { return must_wake_up(); });
}

void EventHandlerManager::sleep_for(uint64_t duration)
{
    // Let go before the mutex is taken: a clock that dies here may cancel its timers, and that
    // path locks the same mutex.
    clock_.release();
    std::unique_lock lock{mutex_};
    // A sleep cut off at the one-hour limit is harmless, since thread_main then plans the next
    // one.
    wake_up_.wait_for(lock, std::chrono::nanoseconds{std::min(duration, longest_sleep)},
                      [this] { return must_wake_up(); });
}

EventHandlerManagerHigh::EventHandlerManagerHigh()
    : EventHandlerManager{high_thread_priority, "High priority internal thread"}
{}

EventHandlerManagerHigh::~EventHandlerManagerHigh()
{
    KV_LOG(debug, "");
    // Stopped here and not only in the base destructor, because the thread calls wait_for_timer,
    // which must still be this class's override.
    stop_thread();
}

void EventHandlerManagerHigh::wait_for_timer(uint64_t due_time)
{
    const bool may_sleep = sleep_enabled_.load(std::memory_order_relaxed);
    const uint64_t duration = may_sleep ? time_until(due_time, wakeup_lead()) : 0;
    if (duration < shortest_high_priority_sleep) {
        cpu_relax();
        return;
    }
    platform::set_current_thread_priority(platform::normal_thread_priority);
    sleep_for(duration);
    // Taken from priority() and not from the constant, so a thread that could not be pinned stays
    // at normal priority.
    platform::set_current_thread_priority(priority());
}

EventHandlerManagerLow::EventHandlerManagerLow()
    : EventHandlerManager{platform::normal_thread_priority, "Low priority internal thread"}
{}

EventHandlerManagerLow::~EventHandlerManagerLow()
{
    KV_LOG(debug, "");
    stop_thread();
}

void EventHandlerManagerLow::wait_for_timer(uint64_t due_time)
{
    // Rounding to the grid can end the sleep up to 99 ns early. The duration is then 0, and
    // thread_main polls until the timer is due.
    if (const uint64_t duration = time_until(due_time, 0); duration != 0)
        sleep_for(duration);
}

std::shared_ptr<EventHandlerManagerHigh> high_priority_manager()
{
    return process_wide<SharedSlot<EventHandlerManagerHigh>>().load();
}

std::shared_ptr<EventHandlerManagerLow> low_priority_manager()
{
    return process_wide<SharedSlot<EventHandlerManagerLow>>().load();
}

void set_high_priority_manager(std::shared_ptr<EventHandlerManagerHigh> manager)
{
    replace_manager(std::move(manager));
}

void set_low_priority_manager(std::shared_ptr<EventHandlerManagerLow> manager)
{
    replace_manager(std::move(manager));
}

} // namespace kestrova
