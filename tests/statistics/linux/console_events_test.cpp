#include "core/library_context.h"
#include "rig/rig.h"
#include "runtime/signal_handler.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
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

/// Every thread of this process but the calling one that does not block one of the console signals, and so
/// could be handed it: its number and name.
std::vector<std::string> other_threads_that_take_console_signals()
{
    std::vector<std::string> found;
    for (const auto& task : std::filesystem::directory_iterator{"/proc/self/task"}) {
        if (task.path().filename() == std::to_string(gettid()))
            continue;
        std::ifstream status{task.path() / "status"};
        std::string name;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Name:"))
                name = line.substr(line.find_first_not_of(" \t", 5));
            if (!line.starts_with("SigBlk:"))
                continue;
            const uint64_t blocked = std::stoull(line.substr(7), nullptr, 16);
            for (const int number : {SIGINT, SIGQUIT, SIGHUP})
                if ((blocked >> (number - 1) & 1) == 0)
                    found.push_back(task.path().filename().string() + " " + name + " takes " +
                                    std::to_string(number));
        }
    }
    return found;
}

// The host hands a signal for the process to any thread that does not block it. A thread that spins would
// hold it back under a sanitizer that defers signals to the next call it intercepts.
TEST(ConsoleEvents, OnlyTheApplicationsThreadsAreHandedThem)
{
    Rig rig{{.timing = Timing::threads, .start = false}};
    const kvx_init_config config{.flags = KVX_INIT_HANDLE_SIGNALS};
    ASSERT_EQ(kvx_init(&config), 0u);
    const in_addr loopback = ipv4("127.0.0.1");
    kvn_ptp_clock_params clock;
    kvn_init_ptp_clock_v1(&clock);
    kvn_set_ptp_clock_device_v1(&clock, &loopback);
    ASSERT_EQ(kvn_use_ptp_clock_v1(&clock), 0u) << "it starts the low-priority thread";
    const sockaddr_in local = socket_address("127.0.0.1");
    const kvx_out_gen_stream_params generic{.local_addr = &local, .packets_per_chunk = 16};
    kvx_stream_id stream;
    ASSERT_EQ(kvx_out_create_gen_stream(&generic, &stream), 0u) << "the adapter's port works for it";

    EXPECT_THAT(other_threads_that_take_console_signals(), testing::IsEmpty());
    EXPECT_EQ(kvx_out_destroy_stream(stream), 0u);
    EXPECT_EQ(kvx_cleanup(), 0u);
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
