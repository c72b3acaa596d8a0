// Thread identity, priority and affinity.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

namespace kestrova::platform {

/// The number by which the host's own tools know the calling thread.
uint32_t current_thread_id();

/// Priorities are on the Windows scale: 0 is normal and 15 is time critical.
constexpr int normal_thread_priority = 0;

/// Sets the calling thread's priority as far as the host allows.
void set_current_thread_priority(int priority);

struct AffinityChange {
    /// The host's error code; 0 when the thread was pinned.
    int error = 0;
    uint64_t previous_mask = 0;
};

/// Starts a thread of the library's own. The console signals are for the application's threads, whose waits
/// they are meant to interrupt: the host hands a signal for the process to any thread that takes it, so the
/// new thread takes none of them from its first instruction on.
std::thread start_own_thread(std::function<void()> body);

/// Pins a thread to those of the first 64 CPUs whose bits are set.
AffinityChange set_thread_affinity(std::thread& thread, uint64_t mask);

} // namespace kestrova::platform
