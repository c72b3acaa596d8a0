#include "adapter/port_thread.h"

namespace nibx {

void nap(std::chrono::microseconds length)
{
    std::this_thread::sleep_for(length);
}

} // namespace nibx
