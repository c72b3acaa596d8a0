// The channel through which completion queues wake a thread that waits for their next completion. Several
// queues may be bound to one channel; each wait is posted for one of them.
#pragma once

#include "control_plane/cq.h"
#include "control_plane/dcmd/compchannel.h"

namespace qlam {

struct event_request {
    OVERLAPPED* overlapped = nullptr; ///< In: the caller's record for this notification.
    uint32_t value = 0;               ///< Out: what the arm doorbell is to be rung with.
};

class eq : public obj {
public:
    using obj::obj;

    /// Arms the channel for the queue's events. `unbind` must precede the queue's destruction.
    virtual status bind(cq& queue) = 0;
    virtual status unbind(cq& queue) = 0;

    /// The address of the handle that the application waits on.
    virtual status get_handle(HANDLE*& handle) = 0;

    /// Posts a wait for the next event of `queue`, which is bound; it does not block.
    virtual status wait_event(cq& queue, event_request& request) = 0;

    /// Cancels the posted waits.
    virtual status flush() = 0;
};

/// When its file could not be opened, every operation answers `no_context`.
class comp_channel final : public eq {
public:
    explicit comp_channel(adapter& owner);

    status bind(cq& queue) override;
    status unbind(cq& queue) override;
    status get_handle(HANDLE*& handle) override;
    status wait_event(cq& queue, event_request& request) override;
    status flush() override;

    /// Whether the driver has said that the channel will deliver no more events.
    bool is_broken() const { return channel_ && channel_->is_broken(); }

private:
    std::unique_ptr<dcmd::compchannel> channel_;
};

} // namespace qlam
