#include "platform/thread.h"

#include <pthread.h>
#include <windows.h>

namespace kestrova::platform {

uint32_t current_thread_id()
{
    return GetCurrentThreadId();
}

void set_current_thread_priority(int priority)
{
    // Only a process of the real-time class may use the steps between these two.
    const bool between_steps = priority > THREAD_PRIORITY_HIGHEST && priority < THREAD_PRIORITY_TIME_CRITICAL;
    if (!SetThreadPriority(GetCurrentThread(), priority) && between_steps)
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}

// Windows runs console handlers on a thread of its own.
std::thread start_own_thread(std::function<void()> body)
{
    return std::thread{std::move(body)};
}

AffinityChange set_thread_affinity(std::thread& thread, uint64_t mask)
{
    const uint64_t previous = SetThreadAffinityMask(pthread_gethandle(thread.native_handle()), mask);
    return {.error = previous == 0 ? static_cast<int>(GetLastError()) : 0, .previous_mask = previous};
}

} // namespace kestrova::platform
