/*
 * Runs the periodic copy of session statistics and controls its start, restart, stop and final
 * flush. The exported functions reach the one process-wide collector through with_collector(),
 * under the slot's mutex, while the timer calls on_timer() on the collector directly. The
 * collector's own mutex_ guards collecting_ and covers each pass over the sessions. Once that flag
 * is cleared, later ticks push nothing. create_statistics_collector() has to come before
 * start_statistics(), which otherwise finds no collector and only logs that statistics are
 * disabled.
 */
#include "runtime/statistics_collector.h"

#include "core/clock.h"
#include "core/event_handler_manager.h"
#include "core/library_context.h"
#include "core/log.h"
#include "core/options.h"
#include "runtime/registries.h"
#include "statistics/session_stat.h"
#include "statistics/statistics.h"
#include "util/process_wide.h"

#include <mutex>
#include <utility>

namespace kestrova {
namespace {

constexpr uint64_t collection_interval = 100'000'000;

class timer_statistics final : public statistics, public TimerHandler {
public:
    explicit timer_statistics(uint32_t process_id) : statistics{process_id}, manager_{high_priority_manager()}
    {}
    ~timer_statistics() override { stop(); }

    kvx_status_t kestrova_init()
    {
        if (const kvx_status_t status = create_sections(); status != KVX_OK)
            return status;
        // Set before the timer exists, so that the first tick already finds collection on.
        set_collecting(true);
        return start_timer();
    }

    void restart_timer()
    {
        if (pending_timers() == 0)
            return;
        // The due time comes from library_clock(), so a timer made under the previous clock has to
        // be registered again.
        cancel_timer();
        start_timer();
    }

    void stop()
    {
        // Clearing the flag takes the mutex and so waits for a running pass; a tick that still
        // arrives afterwards sees the flag and returns.
        cancel_timer();
        set_collecting(false);
    }

    void flush_final_stats()
    {
        const std::lock_guard guard{mutex_};
        // The exchange lets only the first call after a start push the summaries; a second signal
        // finds false and writes nothing.
        if (std::exchange(collecting_, false))
            for_each_session_stat(
                [this](session_stat& session) { push_msg(session.final_summary(KVX_ERR_SIGNAL).header); });
    }

private:
    void on_timer(uint64_t) override { process_sessions_stats(); }

    void process_sessions_stats()
    {
        const std::lock_guard guard{mutex_};
        if (!collecting_ || library_context().signal_received || !follow_monitor())
            return;
        for_each_session_stat([this](session_stat& session) {
            session.collect([this](const stat_record& record) { push_msg(record); });
        });
    }

    kvx_status_t start_timer()
    {
        const auto manager = manager_.lock();
        const uint64_t first_due_time = library_clock()->now() + collection_interval;
        if (manager && !manager->register_timer_event(first_due_time, collection_interval, this, true)) {
            KV_LOG_AS("kestrova_init", error, "Stat timer event initialization is failed");
            return KVX_ERR_NOT_STARTED;
        }
        return KVX_OK;
    }

    void cancel_timer()
    {
        if (const auto manager = manager_.lock())
            manager->cancel_timers(*this);
    }

    void set_collecting(bool collecting)
    {
        const std::lock_guard guard{mutex_};
        collecting_ = collecting;
    }

    const std::weak_ptr<EventHandlerManagerHigh> manager_;
    /// Gives the shared ring one writer at a time, and keeps the registries alive under that writer.
    std::mutex mutex_;
    bool collecting_ = false;
};

/// The console's thread may come for the collector while a start-up replaces it.
struct CollectorSlot {
    std::mutex mutex;
    std::unique_ptr<timer_statistics> collector;
};

// The action runs with the slot's mutex held, so it must not call back into the functions below,
// which would lock the same mutex again. The result tells whether a collector exists, not whether
// the action succeeded.
template <typename Action>
bool with_collector(Action&& action)
{
    CollectorSlot& slot = process_wide<CollectorSlot>();
    const std::lock_guard guard{slot.mutex};
    if (slot.collector)
        action(*slot.collector);
    return slot.collector != nullptr;
}

} // namespace

void create_statistics_collector()
{
    CollectorSlot& slot = process_wide<CollectorSlot>();
    const std::lock_guard guard{slot.mutex};
    // The old collector is destroyed even when statistics are now off, and before a new one is
    // made.
    slot.collector.reset();
    if (library_options().enable_statistics)
        slot.collector = std::make_unique<timer_statistics>(library_context().process_id);
}

void start_statistics()
{
    const bool enabled = with_collector([](timer_statistics& collector) {
        if (const kvx_status_t status = collector.kestrova_init(); status != KVX_OK)
            KV_LOG_AS("kvx_init", warning, "Failed to initialize Kestrova statistics, ret = {}", status);
    });
    if (!enabled)
        KV_LOG_AS("kvx_init", info, "Statistics disabled");
}

void restart_statistics_timer()
{
    with_collector([](timer_statistics& collector) { collector.restart_timer(); });
}

void stop_statistics()
{
    with_collector([](timer_statistics& collector) { collector.stop(); });
}

void flush_final_stats()
{
    with_collector([](timer_statistics& collector) { collector.flush_final_stats(); });
}

} // namespace kestrova
