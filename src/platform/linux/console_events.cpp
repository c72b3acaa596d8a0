// A signal handler may do next to nothing, so ours only wakes a thread. That thread runs the reaction and
// then sends the signal again with a mark, on which the handler passes it to the previous disposition.

#include "platform/console_events.h"

#include "platform/linux/shared_names.h"
#include "platform/thread.h"
#include "util/process_wide.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace kestrova::platform {
namespace {

struct WatchedSignal {
    const int number;
    const ConsoleEvent event;
    struct sigaction previous = {};
    std::atomic<bool> pending{false};
};

struct Watcher {
    Watcher() { sem_init(&wake_up, 0, 0); }

    std::array<WatchedSignal, 3> signals{
        {{SIGINT, ConsoleEvent::ctrl_c}, {SIGQUIT, ConsoleEvent::ctrl_break}, {SIGHUP, ConsoleEvent::close}}};
    sem_t wake_up;
    std::atomic<bool> running{false};
    std::atomic<pid_t> process{0};
    std::thread thread;
};

bool is_function(const struct sigaction& action)
{
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void follow_previous_disposition(const WatchedSignal& watched, siginfo_t* info, void* context)
{
    const struct sigaction& previous = watched.previous;
    // From here on the application means a signal to have its default action.
    if (previous.sa_handler == SIG_DFL || (previous.sa_flags & SA_RESETHAND))
        std::signal(watched.number, SIG_DFL);

    if (previous.sa_handler == SIG_DFL)
        raise(watched.number);
    else if (is_function(previous) && (previous.sa_flags & SA_SIGINFO))
        previous.sa_sigaction(watched.number, info, context);
    else if (is_function(previous))
        previous.sa_handler(watched.number);
}

void on_signal(int number, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    Watcher& watcher = process_wide<Watcher>();
    const void* const mark = info && info->si_code == SI_QUEUE ? info->si_value.sival_ptr : nullptr;
    for (WatchedSignal& watched : watcher.signals) {
        // The second mark: an application's handler that has ours as its own predecessor is handing back.
        if (watched.number != number || mark == &watched.previous)
            continue;
        if (mark == &watcher) {
            info->si_value.sival_ptr = &watched.previous;
            follow_previous_disposition(watched, info, context);
        } else if (watcher.process != getpid()) {
            // A forked child has the handler but not the thread.
            follow_previous_disposition(watched, info, context);
        } else {
            watched.pending = true;
            sem_post(&watcher.wake_up);
        }
    }
    errno = saved_errno;
}

void watch(Watcher& watcher, ConsoleReaction reaction)
{
    // The signals are for the application's threads, whose waits they are expected to interrupt.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    for (bool last_turn = false; !last_turn;) {
        sem_wait(&watcher.wake_up);
        last_turn = !watcher.running;
        for (WatchedSignal& watched : watcher.signals) {
            if (!watched.pending.exchange(false))
                continue;
            reaction(watched.event);
            if (watched.previous.sa_handler == SIG_DFL)
                unlink_shared_names();
            sigqueue(getpid(), watched.number, {.sival_ptr = &watcher});
        }
    }
}

bool is_ours(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == on_signal;
}

} // namespace

ConsoleEventHook::ConsoleEventHook(ConsoleReaction reaction)
{
    Watcher& watcher = process_wide<Watcher>();
    watcher.process = getpid();
    watcher.running = true;
    for (WatchedSignal& watched : watcher.signals) {
        struct sigaction current = {};
        sigaction(watched.number, nullptr, &current);
        if (!is_ours(current))
            watched.previous = current;
    }
    watcher.thread = start_own_thread([&watcher, reaction] { watch(watcher, reaction); });

    for (const WatchedSignal& watched : watcher.signals) {
        // The application's handler keeps its signal mask, and its say on whether system calls restart.
        struct sigaction ours = watched.previous;
        ours.sa_sigaction = on_signal;
        ours.sa_flags =
            SA_SIGINFO |
            (is_function(watched.previous) ? ours.sa_flags & (SA_RESTART | SA_ONSTACK) : SA_RESTART);
        sigaction(watched.number, &ours, nullptr);
    }
}

ConsoleEventHook::~ConsoleEventHook()
{
    Watcher& watcher = process_wide<Watcher>();
    for (const WatchedSignal& watched : watcher.signals) {
        struct sigaction current = {};
        sigaction(watched.number, nullptr, &current);
        if (is_ours(current))
            sigaction(watched.number, &watched.previous, nullptr);
    }
    if (watcher.process != getpid()) {
        // In a forked child the handle names a thread of the parent: it can only be forgotten.
        std::construct_at(&watcher.thread);
        return;
    }
    watcher.running = false;
    sem_post(&watcher.wake_up);
    watcher.thread.join();
}

} // namespace kestrova::platform
