#include "platform/thread.h"

#include "platform/linux/console_signals.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrova::platform {
namespace {

/// Blocks signals in the calling thread for as long as it lives.
class BlockedSignals {
public:
    explicit BlockedSignals(const sigset_t& signals) { pthread_sigmask(SIG_BLOCK, &signals, &previous_); }
    ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t previous_{};
};

} // namespace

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

std::thread start_own_thread(std::function<void()> body)
{
    // A new thread starts with its creator's signal mask.
    const BlockedSignals blocked{console_signal_set()};
    return std::thread{std::move(body)};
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
