#include "adapter/port_thread.h"

#include <sys/prctl.h>

namespace nibx {

void nap(std::chrono::microseconds length)
{
    // Unless told otherwise the kernel adds up to 50 us, which is more than a short nap itself.
    constexpr unsigned long slack_ns = 1000;
    [[maybe_unused]] thread_local const int slack_result = prctl(PR_SET_TIMERSLACK, slack_ns);
    std::this_thread::sleep_for(length);
}

} // namespace nibx
