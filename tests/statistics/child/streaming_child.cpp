// An application that sends to itself, on a clock that stands still. It takes commands from the standard
// input and answers each with one line:
//
//   handler     installs a SIGINT handler of its own
//   start       starts the library and makes a transmit stream and two receive streams
//   send N      sends N packets of 100 bytes and receives them
//   tick N      moves the clock by N collection periods
//   idle        waits for 60 s
//   stream      sends, and waits for a packet that never comes, until a console signal; then cleans up

#include <kestrova/kestrova.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#define REQUIRE(call, status) require((call), (status), #call)

namespace {

using namespace std::chrono_literals;

std::atomic<uint64_t> clock_time{1'000'000'000};
std::atomic<bool> own_handler_ran{false};

kvx_stream_id sender, receiver, idle_receiver;
char payload[100];
uint32_t payload_key;

void require(kvx_status_t status, kvx_status_t expected, const char* call)
{
    if (status != expected) {
        std::cout << call << " gave " << status << std::endl;
        std::exit(EXIT_FAILURE);
    }
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

kvx_stream_id create_receiver(uint16_t port)
{
    const sockaddr_in nic = loopback(0);
    kvx_in_memblock data{.min_size = sizeof payload, .max_size = sizeof payload};
    kvx_in_buffer_attr buffer{.num_of_elems = 4096, .data = &data};
    kvx_stream_id id;
    REQUIRE(kvx_in_create_stream(KVX_UDP_PAYLOAD, &nic, &buffer, KVX_TS_RAW_NANOSECONDS, 0, &id), KVX_OK);
    const kvx_in_flow_attr flow{.local_addr = loopback(port), .remote_addr = {.sin_family = AF_INET}};
    REQUIRE(kvx_in_attach_flow(id, &flow), KVX_OK);
    return id;
}

void start()
{
    const kvx_init_config config{.flags = KVX_INIT_HANDLE_SIGNALS};
    REQUIRE(kvx_init(&config), KVX_OK);
    const kvn_user_clock_params clock{[](void*) { return clock_time.load(); }};
    REQUIRE(kvn_use_user_clock_v1(&clock), KVX_OK);

    receiver = create_receiver(25004);
    idle_receiver = create_receiver(25006);
    const sockaddr_in local = loopback(0), remote = loopback(25004);
    const kvx_out_gen_stream_params stream{.local_addr = &local,
                                           .packets_per_chunk = 1,
                                           .remote_addr = &remote,
                                           .flags = KVX_OUT_STREAM_REM_ADDR};
    REQUIRE(kvx_out_create_gen_stream(&stream, &sender), KVX_OK);
    REQUIRE(kvx_register_memory(payload, sizeof payload, local.sin_addr, &payload_key), KVX_OK);
}

kvx_status_t send_and_receive_one()
{
    const GenIovec piece{reinterpret_cast<uintptr_t>(payload), sizeof payload, payload_key};
    const GenPacket packet{&piece, 1};
    const GenChunk chunk{&packet, 1};
    kvx_in_completion completion;
    const kvx_status_t status = kvx_out_commit_chunk(sender, 0, &chunk, 0);
    return status != KVX_OK ? status : kvx_in_get_next_chunk(receiver, 1, 1, 0, 0, &completion);
}

/// Polls without sleeping. Under ThreadSanitizer, a thread that has once come back from a blocking read (this
/// one reads its commands) never passes on a signal that reaches it while it sleeps.
template <typename Condition>
bool comes_true(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void stream_until_signal()
{
    std::thread sending{[] { comes_true([] { return send_and_receive_one() != KVX_OK; }); }};
    std::cout << "streaming" << std::endl;
    kvx_in_completion completion;
    kvx_in_get_next_chunk(idle_receiver, 1, 1, 0, 0, &completion);
    sending.join();

    uint64_t time;
    REQUIRE(kvx_get_time(KVX_TIME_PTP, &time), KVX_ERR_SIGNAL);
    REQUIRE(send_and_receive_one(), KVX_ERR_SIGNAL);
    REQUIRE(kvx_in_get_next_chunk(receiver, 0, 1, 0, 0, &completion), KVX_ERR_SIGNAL);
    comes_true([] { return kvx_out_destroy_stream(sender) != KVX_ERR_BUSY; });
    REQUIRE(kvx_in_destroy_stream(receiver), KVX_OK);
    REQUIRE(kvx_in_destroy_stream(idle_receiver), KVX_OK);
    REQUIRE(kvx_cleanup(), KVX_OK);
    REQUIRE(_kvn_init(kvn_get_version_numbers_v1()), KVX_ERR_SIGNAL);
    REQUIRE(comes_true([] { return own_handler_ran.load(); }), true);
}

} // namespace

int main()
{
    for (std::string command; std::cin >> command; std::cout << "done" << std::endl) {
        uint64_t count = 0;
        if (command == "handler") {
            std::signal(SIGINT, [](int) { own_handler_ran = true; });
        } else if (command == "start") {
            start();
        } else if (command == "send") {
            for (std::cin >> count; count != 0; --count)
                REQUIRE(send_and_receive_one(), KVX_OK);
        } else if (command == "tick") {
            std::cin >> count;
            clock_time += count * 100'000'000;
        } else if (command == "idle") {
            std::cout << "idling" << std::endl;
            comes_true([] { return false; });
        } else if (command == "stream") {
            stream_until_signal();
        }
    }
    // Without "stream" the library is still up, with its streams: that must not disturb the exit.
}
