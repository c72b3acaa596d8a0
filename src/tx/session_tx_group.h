// Video streams of one frame period start their frames together, so one timer can serve them all.
#pragma once

#include "core/event_handler_manager.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrova {

class SessionTX;

/// Members may come and go while others commit. The group must not move, and outlives its members' commits.
class SessionTxGroup final : public TimerHandler {
public:
    SessionTxGroup();
    ~SessionTxGroup() override;

    /// Also tells the session its group. No other thread may be using the session.
    void add_session(std::shared_ptr<SessionTX> session);
    void remove_session(const std::shared_ptr<SessionTX>& session);

    /// Sees to it that a timer rings the doorbells which a member has held back until `send_time`.
    void schedule(uint64_t send_time);

    void on_timer(uint64_t send_time) override;

private:
    const std::shared_ptr<EventHandlerManagerHigh> timers_;

    std::mutex mutex_;
    std::vector<std::shared_ptr<SessionTX>> members_;
    /// The time of the latest timer, for as long as that has not begun to ring.
    std::optional<uint64_t> latest_timer_;
};

} // namespace kestrova
