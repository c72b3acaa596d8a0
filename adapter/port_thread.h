// The thread that takes a port's turns, and the lock that it shares with driver calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace nibx {

class Port;

/// A mutex that a spinning thread cannot keep to itself by taking it again the moment it lets go.
class PortLock {
public:
    void lock()
    {
        callers_.fetch_add(1, std::memory_order_relaxed);
        mutex_.lock();
    }

    void unlock()
    {
        mutex_.unlock();
        callers_.fetch_sub(1, std::memory_order_relaxed);
    }

    /// Locks for a turn, after those who wait.
    std::unique_lock<std::mutex> lock_last();

private:
    std::mutex mutex_;
    std::atomic<uint32_t> callers_{0};
};

/// Spins while the port has traffic and naps while it has none.
class PortThread {
public:
    PortThread(Port& port, PortLock& lock);
    ~PortThread();

    /// Under the port's lock.
    void expect_traffic() { expects_traffic_ = true; }

private:
    void run(Port& port, PortLock& lock);

    bool expects_traffic_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// Sleeps for about that long, or for as short a time as the host can.
void nap(std::chrono::microseconds length);

} // namespace nibx
