#include "core/library_context.h"
#include "rig/rig.h"
#include "runtime/signal_handler.h"
#include "statistics/monitor.h"

#include <csignal>
#include <thread>
#include <unistd.h>

namespace kestrova::test {
namespace {

std::atomic<int> signals_passed_on{0};

/// Every reading is a collection period later than the last, so the collector never rests.
uint64_t racing_clock(void*)
{
    static std::atomic<uint64_t> time{0};
    return time += 100'000'000;
}

/// Any of these calls may meet a signal.
void create_and_destroy_streams()
{
    const sockaddr_in local = socket_address("127.0.0.1");
    const kvx_out_gen_stream_params generic{.local_addr = &local, .packets_per_chunk = 16};
    kvx_in_memblock data{.min_size = 100, .max_size = 100};
    kvx_in_buffer_attr buffer{.num_of_elems = 1024, .data = &data};
    const kvx_in_flow_attr flow{socket_address("239.1.1.1", 5004), socket_address("0.0.0.0")};

    kvx_stream_id out, in;
    if (const kvx_status_t status = kvx_out_create_gen_stream(&generic, &out); status != KVX_OK) {
        EXPECT_EQ(status, 500u);
        return;
    }
    const kvx_status_t status = kvx_in_create_stream(KVX_UDP_PAYLOAD, &local, &buffer, 0, 0, &in);
    EXPECT_TRUE(status == 0 || status == 500) << status;
    if (status == KVX_OK) {
        kvx_in_attach_flow(in, &flow);
        EXPECT_EQ(kvx_in_destroy_stream(in), 0u);
    }
    EXPECT_EQ(kvx_out_destroy_stream(out), 0u);
}

// What it finds, the sanitizers report.
TEST(Restart, StreamsAndTheLibraryComeAndGoUnderTheCollectorAndSignals)
{
    Rig rig{{.timing = Timing::threads,
             .env = {{"KESTROVA_ENABLE_STATISTICS", "1"},
                     {"KESTROVA_SESSION_MAP_SIZE", "4"},
                     {"KESTROVA_OUT_STREAM_SIZE_IN_PKTS", "64"}},
             .start = false,
             .log_level = LogLevel::critical}};
    std::signal(SIGHUP, [](int) { ++signals_passed_on; });
    const kvx_init_config config{.flags = KVX_INIT_HANDLE_SIGNALS};
    const kvn_user_clock_params clock{racing_clock};

    for (int round = 1; round <= 16; ++round) {
        rig.log.install();
        ASSERT_EQ(kvx_init(&config), 0u);
        ASSERT_EQ(kvn_use_user_clock_v1(&clock), 0u);
        const Monitor monitor{static_cast<uint32_t>(getpid())};
        monitor.mask() = 0b11111;
        create_and_destroy_streams();

        // The reaction runs on its own thread: in odd rounds against the streams, in even ones against
        // clean-up.
        kill(getpid(), SIGHUP);
        if (round % 2 != 0)
            create_and_destroy_streams();
        ASSERT_EQ(kvx_cleanup(), 0u);

        while (signals_passed_on != round)
            std::this_thread::yield();
        EXPECT_EQ(kvx_init(&config), 500u);
        // An application could not do this, and would never start again.
        library_context().signal_received = false;
    }
}

TEST(Restart, AHandlerThatChainsToTheLibrarysOwnRunsOnce)
{
    const LogCapture log;
    static struct sigaction librarys;
    static std::atomic<int> calls, returns;
    struct sigaction chaining = {};
    chaining.sa_flags = SA_SIGINFO;
    chaining.sa_sigaction = [](int number, siginfo_t* info, void* context) {
        if (++calls == 1)
            librarys.sa_sigaction(number, info, context);
        ++returns;
    };
    calls = returns = 0;
    install_signal_handler();
    sigaction(SIGQUIT, &chaining, &librarys);
    install_signal_handler();

    kill(getpid(), SIGQUIT);
    while (returns == 0)
        std::this_thread::yield();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(library_context().signal_received.exchange(false));
    std::signal(SIGQUIT, SIG_DFL);
}

} // namespace
} // namespace kestrova::test
