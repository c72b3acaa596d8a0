#include "tx/session_tx_group.h"

#include "core/log.h"
#include "tx/session_tx.h"

#include <algorithm>
#include <utility>

namespace kestrova {
namespace {

/// Send times that are no more than this many nanoseconds apart share a timer.
constexpr uint64_t sharing_window = 10'000;

bool within_window(uint64_t one, uint64_t other)
{
    return std::max(one, other) - std::min(one, other) <= sharing_window;
}

} // namespace

SessionTxGroup::SessionTxGroup() : timers_{high_priority_manager()} {}

SessionTxGroup::~SessionTxGroup()
{
    timers_->cancel_timers(*this);
}

void SessionTxGroup::add_session(std::shared_ptr<SessionTX> session)
{
    const std::lock_guard guard{mutex_};
    members_.emplace_back(std::move(session))->group_ = this;
}

void SessionTxGroup::remove_session(const std::shared_ptr<SessionTX>& session)
{
    const std::lock_guard guard{mutex_};
    if (std::erase(members_, session) == 0)
        KV_LOG(warning, "failed finding session in vector");
}

void SessionTxGroup::schedule(uint64_t send_time)
{
    // The doorbell was held back before this lock was taken, so a timer that has not begun will find it.
    const std::lock_guard guard{mutex_};
    if (latest_timer_ && within_window(*latest_timer_, send_time))
        return;
    timers_->register_timer_event(send_time, 0, this, false, send_time);
    latest_timer_ = std::max(latest_timer_.value_or(0), send_time);
}

void SessionTxGroup::on_timer(uint64_t send_time)
{
    const uint64_t end_of_window = send_time + std::min(sharing_window, UINT64_MAX - send_time);
    const std::lock_guard guard{mutex_};
    if (latest_timer_ == send_time)
        latest_timer_.reset();
    for (const std::shared_ptr<SessionTX>& member : members_)
        member->on_timer(end_of_window);
}

} // namespace kestrova
