#include "../driver_fixture.h"

#include <poll.h>

bool nibx::test::is_signalled(HANDLE channel, OVERLAPPED&, int milliseconds)
{
    pollfd wanted{.fd = KVX_EVENT_CHANNEL_FD(channel), .events = POLLIN};
    return ::poll(&wanted, 1, milliseconds) == 1;
}
