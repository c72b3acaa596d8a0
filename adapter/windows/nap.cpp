#include "adapter/port_thread.h"

#include <windows.h>

namespace nibx {

// The run-time library rounds down, and does not sleep at all for less than a millisecond.
void nap(std::chrono::microseconds length)
{
    Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(length).count()));
}

} // namespace nibx
