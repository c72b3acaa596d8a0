#include "core/timer_list.h"

#include "core/log.h"

#include <utility>

namespace kestrova {
namespace {

constexpr size_t initial_pool_size = 2000;

void link_after(TimerEvent& position, TimerEvent& event)
{
    event.previous = &position;
    event.next = position.next;
    position.next->previous = &event;
    position.next = &event;
}

void remove_from_list(TimerEvent& event)
{
    event.previous->next = event.next;
    event.next->previous = event.previous;
    event.next = event.previous = &event;
}

} // namespace

TimerList::TimerList() : records_(initial_pool_size)
{
    pool_.reserve(records_.size());
    for (TimerEvent& record : records_)
        pool_.push_back(&record);
}

TimerEvent& TimerList::take_timer_node(TimerHandler& handler)
{
    const std::lock_guard guard{pool_mutex_};
    if (pool_.empty()) {
        // Room for every record, so that giving one back cannot fail.
        if (pool_.capacity() == records_.size())
            pool_.reserve(2 * records_.size());
        pool_.push_back(&records_.emplace_back());
    }
    TimerEvent& event = *pool_.back();
    pool_.pop_back();
    event.handler = &handler;
    handler.pending_.fetch_add(1, std::memory_order_relaxed);
    return event;
}

void TimerList::free_timer_node(TimerEvent& event)
{
    // Release: whoever sees the count at 0 may free the handler, so all that on_timer did comes before.
    std::atomic<int32_t>& pending = std::exchange(event.handler, nullptr)->pending_;
    if (const int32_t left = pending.fetch_sub(1, std::memory_order_release) - 1; left < 0) {
        KV_LOG_AS("remove_from_list", warning, "got bad registered timers value {}", left);
        pending = 0;
    }
    const std::lock_guard guard{pool_mutex_};
    pool_.push_back(&event);
}

void TimerList::insert_sorted(TimerEvent& event)
{
    // From the back, because a new timer is nearly always the latest.
    TimerEvent* earlier = scheduled_.previous;
    while (earlier != &scheduled_ && earlier->due_time >= event.due_time)
        earlier = earlier->previous;
    link_after(*earlier, event);
}

void TimerList::remove(TimerEvent& event)
{
    remove_from_list(event);
    free_timer_node(event);
}

TimerEvent* TimerList::find(const TimerHandler* handler)
{
    for (TimerEvent* list : {&expired_, &scheduled_}) {
        for (TimerEvent* event = list->next; event != list; event = event->next) {
            if (event->handler == handler)
                return event;
        }
    }
    return nullptr;
}

unsigned TimerList::fire_expired_timers(uint64_t now)
{
    // Set aside first: a periodic timer that is still due when it returns to the list waits for the next
    // pass.
    while (!empty() && first_due_time() <= now) {
        TimerEvent& event = *scheduled_.next;
        remove_from_list(event);
        link_after(*expired_.previous, event);
    }

    unsigned fired = 0;
    for (; expired_.next != &expired_; ++fired)
        fire(*expired_.next);
    return fired;
}

void TimerList::fire(TimerEvent& event)
{
    try {
        event.handler->on_timer(event.argument);
    } catch (const std::exception& error) {
        KV_LOG(critical, "{}", error.what());
    }

    const bool removed_itself = expired_.next != &event;
    if (removed_itself)
        return;
    if (!event.periodic) {
        remove(event);
        return;
    }
    // From the due time and not from now, so that the period does not drift.
    remove_from_list(event);
    event.due_time += event.period;
    insert_sorted(event);
}

} // namespace kestrova
