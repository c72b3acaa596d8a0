#include "core/library_context.h"
#include "rig/rig.h"
#include "runtime/signal_handler.h"

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace kestrova::test {
namespace {

std::atomic<int> passed_on{0};

void count_passed_on(int)
{
    ++passed_on;
}

/// Whether the application's own handler ran within a generous time.
bool was_passed_on()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    while (passed_on == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return passed_on != 0;
}

void (*handler_of(int number))(int)
{
    struct sigaction current = {};
    sigaction(number, nullptr, &current);
    return current.sa_handler;
}

TEST(ConsoleEvents, EachSignalIsLoggedAsItsEventAndSetsTheFlag)
{
    const struct {
        int number;
        const char* received;
        const char* handled;
    } cases[] = {{SIGINT, "Got signal 0 -> 2", "handling event 2"},
                 {SIGQUIT, "Got signal 1 -> 4", "handling event 4"},
                 {SIGHUP, "Got signal 2 -> 8", "handling event 8"}};
    for (const auto& each : cases) {
        const LogCapture log;
        passed_on = 0;
        std::signal(each.number, count_passed_on);
        install_signal_handler();

        kill(getpid(), each.number);
        ASSERT_TRUE(was_passed_on()) << each.received;
        EXPECT_TRUE(log.has(LogLevel::debug, each.received));
        EXPECT_TRUE(log.has(LogLevel::debug, each.handled));
        EXPECT_TRUE(library_context().signal_received.exchange(false)) << each.received;
        std::signal(each.number, SIG_DFL);
    }
}

TEST(ConsoleEvents, AStartUpThatDoesNotAskLeavesTheSignalsAlone)
{
    Rig rig{{.start = false}};
    passed_on = 0;
    for (const int number : {SIGINT, SIGQUIT, SIGHUP})
        std::signal(number, count_passed_on);
    ASSERT_EQ(rig.start(), 0u);

    kill(getpid(), SIGINT);
    ASSERT_TRUE(was_passed_on());
    EXPECT_FALSE(library_context().signal_received);
    for (const int number : {SIGINT, SIGQUIT, SIGHUP}) {
        EXPECT_EQ(handler_of(number), count_passed_on) << number;
        std::signal(number, SIG_DFL);
    }
}

} // namespace
} // namespace kestrova::test
