// Sleeps on a stream's event channel in the way that the public header tells an application to.
#pragma once

#include <kestrova/host.h>

namespace kestrova::test {

/// Let it outlive the stream, which may still hold a request.
class EventWaiter {
public:
    EventWaiter();
    EventWaiter(const EventWaiter&) = delete;
    EventWaiter& operator=(const EventWaiter&) = delete;
    ~EventWaiter();

    /// For the notification request.
    OVERLAPPED* overlapped() { return &overlapped_; }

    /// Whether the requested event came in time.
    bool wait(HANDLE channel, int timeout_ms);

private:
    OVERLAPPED overlapped_{};
};

} // namespace kestrova::test
