/*
 * Drives the timer threads with a clock that the test moves by hand, so that due times are exact
 * and do not depend on the machine's speed. The fixture installs the clock and a running high
 * priority manager; a Handler registers itself with that manager and runs its action on the timer
 * thread. Tests request timers, move the clock, which also lets the thread catch up, and then look
 * at what fired. Two tests at the end replace the clock by a function to watch the thread's
 * sleeping, or build managers of their own to check their set-up.
 */
#include "core/clock.h"
#include "core/event_handler_manager.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

#include <algorithm>
#include <functional>
#include <future>
#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint64_t start = 1'000'000'000;
constexpr uint64_t ms = 1'000'000;

class Handler final : public TimerHandler {
public:
    explicit Handler(std::function<void()> action) : action_{std::move(action)} {}
    // Without this the thread could call a handler that no longer exists. It reaches only the
    // manager taken at construction, so a timer registered with another manager must have fired,
    // been cancelled, or had its thread stopped before the handler dies.
    ~Handler() override { manager_->cancel_timers(*this); }

    TimerEvent* once_at(uint64_t time) { return manager_->register_timer_event(time, 0, this, false); }
    TimerEvent* every(uint64_t period, uint64_t from)
    {
        return manager_->register_timer_event(from, period, this, true);
    }

private:
    // A copy, since the action may delete this handler.
    void on_timer(uint64_t) override { std::function{action_}(); }

    std::function<void()> action_;
    // Shared ownership keeps the manager alive until the destructor above has used it. A handler
    // must be created while a high priority manager is set.
    std::shared_ptr<EventHandlerManager> manager_ = high_priority_manager();
};

class Timers : public testing::Test {
protected:
    Timers()
    {
        // The clock goes in before the thread starts, so the thread never works from real time.
        clock.install();
        set_high_priority_manager(std::make_shared<EventHandlerManagerHigh>());
        high_priority_manager()->start_thread(nullptr);
    }

    ~Timers() override
    {
        // The handlers are locals of the test body and are gone by now. The manager is dropped
        // first, while the clock is still in place.
        set_high_priority_manager(nullptr);
        set_library_clock(nullptr);
    }

    std::function<void()> note(char name)
    {
        // The vector has no lock. The timer thread writes it, and the tests read it after moving
        // the clock or calling settle_timers.
        return [this, name] { fired.push_back(name); };
    }

    LogCapture log;
    ManualClock clock{start};
    // Starts 10 ms ahead, so a timer due then is due at once when this clock takes over.
    ManualClock later_clock{start + 10 * ms};
    std::vector<char> fired;
};

TEST_F(Timers, FireInTheOrderOfTheirDueTimesAndNeverEarly)
{
    Handler a{note('a')}, b{note('b')}, c{note('c')}, d{note('d')};
    c.once_at(start + 30 * ms);
    a.once_at(start + 10 * ms);
    b.once_at(start + 20 * ms);
    d.once_at(start + 20 * ms);

    // One nanosecond before the first due time, nothing may fire.
    clock.advance_to(start + 10 * ms - 1);
    EXPECT_THAT(fired, IsEmpty());
    clock.advance_to(start + 10 * ms);
    EXPECT_THAT(fired, ElementsAre('a'));
    clock.advance_to(start + 30 * ms);
    EXPECT_THAT(fired, ElementsAre('a', 'd', 'b', 'c')) << "of two equal times, the later request goes first";
    EXPECT_EQ(c.pending_timers(), 0);
}

TEST_F(Timers, APeriodicTimerMakesUpEveryPeriodThatItMissedAndDoesNotDrift)
{
    std::atomic<int> count = 0;
    Handler handler{[&] { ++count; }};
    TimerEvent* timer = handler.every(10 * ms, start + 10 * ms);

    // The due times 10, 20, 30 and 40 ms have passed, so four calls are owed. The next one stays
    // at 50 ms; counted from the late calls it would be 55 ms.
    clock.set(start + 45 * ms);
    for (int pass = 0; pass < 4; ++pass)
        clock.advance(0);
    EXPECT_EQ(count, 4);
    clock.advance_to(start + 50 * ms);
    EXPECT_EQ(count, 5);

    high_priority_manager()->unregister_timer_event(&handler, timer);
    // Lets the thread deal with the removal before time moves on.
    clock.advance(0);
    clock.advance(100 * ms);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(handler.pending_timers(), 0);
}

TEST_F(Timers, NoneFiresOnAHandlerThatDiedWithItsRequestStillQueued)
{
    std::atomic<bool> blocked = false, released = false;
    // Holds the timer thread inside an action, so that the request made below stays in the queue.
    // The flags are declared first because the action refers to them.
    Handler blocker{[&] {
        blocked = true;
        while (!released)
            std::this_thread::yield();
    }};
    blocker.once_at(start);
    while (!blocked)
        std::this_thread::yield();

    auto doomed = std::make_unique<Handler>(note('x'));
    doomed->once_at(start + ms);
    EXPECT_EQ(doomed->pending_timers(), 1) << "it counts before the thread has seen it";
    // The thread is let go before the handler is destroyed, so cancel_timers does not have to deal
    // with a thread that is still held.
    released = true;
    doomed.reset();

    clock.advance(2 * ms);
    EXPECT_THAT(fired, IsEmpty());
}

TEST_F(Timers, AHandlerMayDieOnTheTimerThreadItself)
{
    auto other = std::make_unique<Handler>(note('x'));
    // Declared empty and filled afterwards, because the action refers to the pointer that owns it.
    std::unique_ptr<Handler> self;
    self = std::make_unique<Handler>([&] {
        // A fresh request is queued just before the handler dies, so both this one and the timer
        // at 2 ms have to be discarded.
        other->once_at(start);
        other.reset();
        self.reset();
    });
    Handler survivor{note('s')};
    self->every(ms, start + 1 * ms);
    other->once_at(start + 2 * ms);
    survivor.once_at(start + 3 * ms);
    // Gets the three requests taken in while none is due. The jump that follows makes all of them
    // due together, and the one at 1 ms goes first and removes the other two.
    clock.advance(0);

    clock.advance(5 * ms);
    EXPECT_THAT(fired, ElementsAre('s'));
    EXPECT_FALSE(self);
}

TEST_F(Timers, ATimerThatIsAlwaysDueCanStillBeRemoved)
{
    std::atomic<int> count = 0;
    Handler handler{[&] { ++count; }};
    // With a period of zero the timer is due again as soon as it has fired, so the cancellation
    // must get its turn between two firings.
    handler.every(0, start);
    clock.advance(0);
    EXPECT_GT(count, 0);

    high_priority_manager()->cancel_timers(handler);
    EXPECT_EQ(handler.pending_timers(), 0);
}

TEST_F(Timers, MoreTimersThanThePoolHoldsAllFire)
{
    Handler handler{note('t')};
    // The last is due 5000 ns after the start, well inside the single step of 1 ms below.
    for (uint64_t i = 1; i <= 5000; ++i)
        handler.once_at(start + i);
    clock.advance(ms);
    EXPECT_EQ(fired.size(), 5000u);
}

TEST_F(Timers, AStoppedManagerDiscardsRequestsAndKeepsNoHandlerWaiting)
{
    const auto manager = high_priority_manager();
    Handler handler{note('x')};
    handler.once_at(start + ms);
    manager->stop_thread();
    handler.once_at(start);

    // Two requests were made, one on each side of stop_thread, but one is counted. The handler's
    // destructor then cancels on the stopped manager and must return although no thread is there
    // to answer.
    EXPECT_EQ(handler.pending_timers(), 1);
    // A manager that was stopped cannot be started again.
    EXPECT_EQ(manager->start_thread(nullptr), -1);
    EXPECT_EQ(manager->register_timer_event(start, 0, nullptr, false), nullptr);
    EXPECT_TRUE(log.has(LogLevel::warning, "bad timer handler is null"));
}

TEST_F(Timers, TheLowPriorityThreadFiresOnTheSameClock)
{
    EventHandlerManagerLow low;
    low.start_thread(nullptr);
    Handler handler{note('l')};
    low.register_timer_event(start + ms, 0, &handler, false);
    settle_timers(low, start);
    EXPECT_THAT(fired, IsEmpty());

    clock.set(start + ms);
    settle_timers(low, start + ms);
    EXPECT_THAT(fired, ElementsAre('l'));
}

TEST_F(Timers, AThreadThatSpinsOnOneClockGoesOverToTheNext)
{
    high_priority_manager()->disable_sleep();
    Handler handler{note('t')};
    handler.once_at(start + 10 * ms);
    clock.advance(0);
    const std::weak_ptr<Clock> first = library_clock();

    later_clock.install();
    later_clock.advance(0);
    EXPECT_THAT(fired, ElementsAre('t'));
    // The thread must let go of the old clock, since a reference kept while spinning would hold it
    // alive.
    EXPECT_TRUE(first.expired());
}

TEST_F(Timers, AThreadDoesNotOversleepWhatADyingClockChanged)
{
    EventHandlerManagerLow low;
    low.start_thread(nullptr);
    std::promise<void> woken;
    Handler distant{note('d')};
    Handler due{[&] { woken.set_value(); }};

    // It is replaced while the thread reads it, so the thread holds its last reference.
    const auto read_and_replace = [](void* next) {
        static_cast<ManualClock*>(next)->install();
        return start;
    };
    // The deleter does the real work: when the last reference goes, it queues a due timer and
    // cancels the distant one. The thread must notice both before it sleeps on what it knew
    // earlier.
    set_library_clock(
        {std::make_unique<ExternalClock>(read_and_replace, &clock).release(), [&](const Clock* dying) {
             const std::unique_ptr<const Clock> owner{dying};
             low.register_timer_event(start, 0, &due, false);
             low.cancel_timers(distant);
         }});
    // This is 1000 seconds away. A thread that slept until then would miss the 60 seconds allowed
    // below.
    low.register_timer_event(start + 1'000'000 * ms, 0, &distant, false);

    EXPECT_EQ(woken.get_future().wait_for(std::chrono::seconds{60}), std::future_status::ready);
    // The two handlers are destroyed before `low`, and their destructors cancel on the high
    // priority manager, so this thread has to be stopped here.
    low.stop_thread();
}

/// How often the library clock was read since the last reset. The clock stands still at `start`.
std::atomic<uint64_t> clock_reads = 0;

uint64_t read_standing_clock(void*)
{
    // Relaxed order is enough, because the count guards no other data.
    clock_reads.fetch_add(1, std::memory_order_relaxed);
    return start;
}

TEST_F(Timers, TheHighPriorityThreadSleepsOnlyWhenAMillisecondRemainsBeforeItsLead)
{
    set_library_clock(std::make_shared<ExternalClock>(read_standing_clock, nullptr));
    // With the default lead of 2 ms: its moment has passed, it is less than 1 ms away, and it is 8 ms away.
    for (const auto& [due_in, sleeps] :
         {std::pair{3 * ms / 2, false}, {2800 * ms / 1000, false}, {10 * ms, true}}) {
        SCOPED_TRACE(due_in);
        Handler handler{note('t')};
        handler.once_at(start + due_in);
        // The thread must have taken the request in before its reads are counted.
        settle_timers(*high_priority_manager(), start);

        // Asleep, it reads the clock twice a turn and a turn lasts at least 1 ms. A loaded machine may hold a
        // spinning thread up, so it gets more than one try; and it may hold this one up, so reads are counted
        // against the milliseconds that really passed.
        const auto reads_a_millisecond = [] {
            clock_reads = 0;
            const auto begin = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds{50});
            const uint64_t reads = clock_reads.load();
            const auto passed = std::chrono::steady_clock::now() - begin;
            return double(reads) / std::chrono::duration<double, std::milli>(passed).count();
        };
        if (sleeps) {
            // Two reads in a turn of at least 1 ms make at most about 2 per millisecond, so 4
            // leaves room.
            EXPECT_LT(reads_a_millisecond(), 4.0);
        } else {
            double most = 0;
            // Stops at the first fast window. With 50 ms a try, a thread that never spins is given
            // up after about 5 seconds.
            for (int attempt = 0; attempt < 100 && most < 20.0; ++attempt)
                most = std::max(most, reads_a_millisecond());
            EXPECT_GE(most, 20.0) << "it spins";
        }
    }
    EXPECT_THAT(fired, IsEmpty());
}

TEST_F(Timers, TheWakeUpLeadComesFromTheEnvironment)
{
    {
        const ScopedEnv lead{"KESTROVA_WAKEUP_TO_FRAME", "500us"};
        const EventHandlerManagerHigh manager;
        EXPECT_TRUE(log.has(LogLevel::info, "will wakeup before frame begin event in 500000 ns"));
    }
    const ScopedEnv lead{"KESTROVA_WAKEUP_TO_FRAME", "soon"};
    // The lead is parsed in the constructor, so a bad text prevents the manager from being made at
    // all.
    EXPECT_THROW(EventHandlerManagerHigh{}, std::invalid_argument);
}

TEST_F(Timers, AThreadThatCannotBePinnedRunsAllTheSame)
{
    EventHandlerManagerHigh manager;
    // The first word, for CPUs 0 to 63, is empty, and the lowest bit of the second stands for CPU
    // 64. That leaves no CPU to pin to, yet start_thread still reports success.
    const CpuMask only_cpu_64{0, 1};
    EXPECT_EQ(manager.start_thread(&only_cpu_64), 0);
    settle_timers(manager, start);
    EXPECT_TRUE(log.has(LogLevel::warning, "CPUs beyond the first 64"));
    EXPECT_TRUE(log.has(LogLevel::error, "failed setting CPU affinity, Error "));
}

} // namespace
} // namespace kestrova::test
