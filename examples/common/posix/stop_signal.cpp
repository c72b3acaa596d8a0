// The signals are blocked in every thread, the library's included, and a thread of our own waits for them. A
// handler would run on whichever thread the kernel picks, and a thread that sleeps in the library may hold a
// handler back for as long as it sleeps.
#include "../stop_signal.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace example {
namespace {

std::atomic<int> received{0};

/// Ends the program as that signal does by default.
[[noreturn]] void end_by(int number)
{
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    std::_Exit(128 + number);
}

[[noreturn]] void wait_for(sigset_t signals)
{
    // The first signal asks the program to stop; one of a kind that came before ends it.
    sigset_t seen;
    sigemptyset(&seen);
    for (;;) {
        int number = 0;
        if (sigwait(&signals, &number) != 0)
            continue;
        if (sigismember(&seen, number) == 1)
            end_by(number);
        sigaddset(&seen, number);
        int none = 0;
        received.compare_exchange_strong(none, number);
    }
}

} // namespace

void note_stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGINT, SIGTERM}) {
        struct sigaction now {};
        if (sigaction(number, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            sigaddset(&signals, number);
    }
    // Before the library starts, so that its threads inherit the mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread{[signals] { wait_for(signals); }}.detach();
    } catch (const std::system_error& error) {
        throw std::runtime_error{std::string{"could not start a thread to wait for stop signals: "} +
                                 error.what()};
    }
}

int stop_signal()
{
    return received.load(std::memory_order_relaxed);
}

} // namespace example
