#include "platform/thread.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrova::platform {

uint32_t current_thread_id()
{
    return static_cast<uint32_t>(gettid());
}

// A nice value and never a real-time class: the library's threads spin, and would starve their CPU.
void set_current_thread_priority(int priority)
{
    // A step up is one nice level below the value that the thread started with.
    thread_local const int normal_nice = getpriority(PRIO_PROCESS, current_thread_id());
    const int wanted_nice = normal_nice - priority;
    if (setpriority(PRIO_PROCESS, current_thread_id(), wanted_nice) == 0)
        return;

    // Without the privilege, the resource limit n still allows values down to 20 - n.
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return;
    const int allowed_nice = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
    if (allowed_nice < normal_nice)
        setpriority(PRIO_PROCESS, current_thread_id(), std::max(wanted_nice, allowed_nice));
}

AffinityChange set_thread_affinity(std::thread& thread, uint64_t mask)
{
    AffinityChange change;
    cpu_set_t cpus;
    if (pthread_getaffinity_np(thread.native_handle(), sizeof cpus, &cpus) == 0)
        std::memcpy(&change.previous_mask, &cpus, sizeof change.previous_mask);

    CPU_ZERO(&cpus);
    std::memcpy(&cpus, &mask, sizeof mask);
    change.error = pthread_setaffinity_np(thread.native_handle(), sizeof cpus, &cpus);
    return change;
}

} // namespace kestrova::platform
