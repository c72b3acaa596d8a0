#include "adapter/port_thread.h"

#include "adapter/port.h"
#include "platform/thread.h"
#include "util/spin_lock.h"

#include <utility>

namespace nibx {
namespace {

/// Longer than the pause between two frames of any stream.
constexpr uint64_t spin_after_traffic_ns = 100'000'000;

/// Longer than a nap lasts on any host.
constexpr uint64_t spin_before_turn_ns = 20'000'000;

/// A nap is how late the first packet after a pause may leave, and the stream then keeps that delay. So naps
/// are short while a stream is likely to start, and cheap after that.
constexpr uint64_t alert_time_ns = 1'500'000'000;
constexpr std::chrono::microseconds alert_nap{20};
constexpr std::chrono::microseconds deep_nap{1000};

/// It stands for hardware, which no other program holds up. But it spins, so the application that feeds it
/// must have processors left.
void raise_priority()
{
    constexpr int port_thread_priority = 10;
    if (std::thread::hardware_concurrency() > 2)
        kestrova::platform::set_current_thread_priority(port_thread_priority);
}

} // namespace

std::unique_lock<std::mutex> PortLock::lock_last()
{
    // Bounded, so that a stream of driver calls cannot hold up the packets either.
    constexpr int patience = 100;
    for (int turn = 0; turn < patience && callers_.load(std::memory_order_relaxed) != 0; ++turn)
        std::this_thread::yield();
    return std::unique_lock{mutex_};
}

PortThread::PortThread(Port& port, PortLock& lock)
    : thread_{kestrova::platform::start_own_thread([this, &port, &lock] { run(port, lock); })}
{}

PortThread::~PortThread()
{
    stopping_.store(true, std::memory_order_relaxed);
    thread_.join();
}

void PortThread::run(Port& port, PortLock& lock)
{
    raise_priority();
    uint64_t spin_until = 0;
    uint64_t alert_until = 0;
    while (!stopping_.load(std::memory_order_relaxed)) {
        std::unique_lock guard = lock.lock_last();
        const bool traffic = port.turn();
        const uint64_t now = port.now().free_running_ns;
        if (std::exchange(expects_traffic_, false) || traffic)
            alert_until = now + alert_time_ns;
        if (traffic) {
            spin_until = now + spin_after_traffic_ns;
            continue;
        }

        const bool idle =
            now >= spin_until && port.sender().next_due().value_or(UINT64_MAX) > now + spin_before_turn_ns;
        guard.unlock();
        if (idle)
            nap(now < alert_until ? alert_nap : deep_nap);
        else
            kestrova::cpu_relax();
    }
}

} // namespace nibx
