// The signalling end of an event channel, shared by every completion queue that signals that channel: the two
// paths of a stream wake the application through one.
#pragma once

#include "platform/event_channel.h"

#include <memory>
#include <mutex>

namespace nibx {

/// The queues that share it may be on different ports, whose threads signal it at any time.
class ChannelSignal {
public:
    /// The one of `channel`, made when no queue holds it any more; null when `channel` is no open channel.
    static std::shared_ptr<ChannelSignal> of(kestrova::platform::EventChannelHandle channel);

    explicit ChannelSignal(std::unique_ptr<kestrova::platform::EventSource> source)
        : source_{std::move(source)}
    {}

    bool request(void* overlapped)
    {
        const std::lock_guard guard{mutex_};
        return source_->request(overlapped);
    }

    void signal()
    {
        const std::lock_guard guard{mutex_};
        source_->signal();
    }

    void cancel()
    {
        const std::lock_guard guard{mutex_};
        source_->cancel();
    }

private:
    std::mutex mutex_;
    const std::unique_ptr<kestrova::platform::EventSource> source_;
};

} // namespace nibx
