#include "../driver_fixture.h"

bool nibx::test::is_signalled(HANDLE channel, OVERLAPPED& overlapped, int milliseconds)
{
    DWORD transferred = 0;
    return GetOverlappedResultEx(channel, &overlapped, &transferred, static_cast<DWORD>(milliseconds), FALSE);
}
