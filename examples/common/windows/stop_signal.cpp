// The C library's handler, which is what the host offers a console program for Ctrl-C. It notes the signal,
// and the default that it puts back makes the next one fatal.
#include "../stop_signal.h"

#include <atomic>
#include <csignal>

namespace example {
namespace {

// A handler may touch only lock-free atomics and volatile std::sig_atomic_t.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int number)
{
    received.store(number, std::memory_order_relaxed);
    // Of the C library, a handler may call only signal(), for its own signal. The default makes the next
    // fatal.
    std::signal(number, SIG_DFL);
}

} // namespace

void note_stop_signals()
{
    for (const int number : {SIGINT, SIGTERM}) {
        if (std::signal(number, on_stop_signal) == SIG_IGN)
            std::signal(number, SIG_IGN);
    }
}

int stop_signal()
{
    return received.load(std::memory_order_relaxed);
}

} // namespace example
