#include "support/event_waiter.h"

#include <poll.h>

namespace kestrova::test {

EventWaiter::EventWaiter() = default;

EventWaiter::~EventWaiter() = default;

bool EventWaiter::wait(HANDLE channel, int timeout_ms)
{
    pollfd readable{.fd = KVX_EVENT_CHANNEL_FD(channel), .events = POLLIN};
    return poll(&readable, 1, timeout_ms) == 1 && readable.revents == POLLIN;
}

} // namespace kestrova::test
