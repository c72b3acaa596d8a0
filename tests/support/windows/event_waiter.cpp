#include "support/event_waiter.h"

namespace kestrova::test {

EventWaiter::EventWaiter()
{
    overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

EventWaiter::~EventWaiter()
{
    CloseHandle(overlapped_.hEvent);
}

bool EventWaiter::wait(HANDLE channel, int timeout_ms)
{
    DWORD bytes = 0;
    return WaitForSingleObject(overlapped_.hEvent, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0 &&
           GetOverlappedResult(channel, &overlapped_, &bytes, FALSE);
}

} // namespace kestrova::test
