// The event channel on which an application sleeps until a queue has completions. The driver opens and
// signals it; whoever asked for it closes it.
//
// On Windows it is a file opened for overlapped I/O, and a request is a pending read on the application's
// OVERLAPPED. On Linux it carries a file descriptor that is readable from a signal until the next request.
#pragma once

#include <cstdint>
#include <memory>

namespace kestrova::platform {

/// The HANDLE of the public interface.
using EventChannelHandle = void*;

inline const EventChannelHandle invalid_event_channel = reinterpret_cast<EventChannelHandle>(intptr_t{-1});

/// A new channel, or invalid_event_channel.
EventChannelHandle open_event_channel();

/// Does nothing for invalid_event_channel.
void close_event_channel(EventChannelHandle channel);

/// The signalling end of a channel. A channel has one in its life, and either may be closed first.
class EventSource {
public:
    /// Null when `channel` is no open channel.
    static std::unique_ptr<EventSource> attach(EventChannelHandle channel);

    virtual ~EventSource() = default;

    /// Forgets past signals and starts a wait on the application's OVERLAPPED. False on a broken channel.
    virtual bool request(void* overlapped) = 0;

    /// Completes every wait that was started.
    virtual void signal() = 0;

    /// Ends the started waits without an event. The channel must still be open.
    virtual void cancel() = 0;
};

} // namespace kestrova::platform
