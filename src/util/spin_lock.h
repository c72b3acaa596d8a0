// A lock for sections of a few instructions, where a trip to the kernel would cost more than the wait.
#pragma once

#include <atomic>
#include <thread>

namespace kestrova {

/// Tells the processor that this is one turn of a waiting loop.
inline void cpu_relax()
{
    __builtin_ia32_pause();
}

class SpinLock {
public:
    void lock()
    {
        while (held_.exchange(true, std::memory_order_acquire))
            wait_until_free();
    }

    void unlock() { held_.store(false, std::memory_order_release); }

private:
    void wait_until_free() const
    {
        // A holder that takes this long has lost its processor, perhaps to this very thread.
        constexpr int turns_before_yielding = 200;
        for (int turn = 0; held_.load(std::memory_order_relaxed); ++turn) {
            if (turn < turns_before_yielding)
                cpu_relax();
            else
                std::this_thread::yield();
        }
    }

    std::atomic<bool> held_{false};
};

} // namespace kestrova
