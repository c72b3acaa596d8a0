#include "../receive_fixture.h"

#include "adapter/host_interfaces.h"
#include "adapter/wire.h"
#include "support/linux/network_namespace.h"
#include "support/scoped_env.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

namespace nibx::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

/// A wire on one of the namespace's interfaces, and what has arrived on it.
struct End final : FrameSink {
    explicit End(const char* name) : wire{open_interface_wire(find_host_adapter(name).value())}
    {
        wire->listen();
    }

    void deliver(std::span<const WireFrame> frames) override
    {
        for (const WireFrame& frame : frames) {
            arrived.emplace_back(frame.bytes.begin(), frame.bytes.end());
            trusted = frame.checksums_trusted;
        }
    }

    void refused(int error, size_t frames) override { refusals.insert(refusals.end(), frames, error); }

    size_t send(const std::vector<Bytes>& frames)
    {
        std::vector<WireFrame> batch;
        for (const Bytes& frame : frames)
            batch.push_back({frame});
        return wire->send(batch, *this);
    }

    /// Calls `meanwhile` until that many are there.
    template <typename Action>
    std::vector<Bytes> take(size_t count, Action meanwhile)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (wire->receive(*this) != 0 ||
               (arrived.size() < count && std::chrono::steady_clock::now() < deadline))
            meanwhile();
        return std::exchange(arrived, {});
    }

    std::vector<Bytes> take(size_t count) { return take(count, std::this_thread::yield); }

    std::unique_ptr<Wire> wire;
    std::vector<Bytes> arrived;
    bool trusted = false;
    std::vector<int> refusals;
};

class InterfaceWire : public testing::Test {
protected:
    void SetUp() override
    {
        if (!network.is_entered())
            GTEST_SKIP() << "needs the privilege to make a network namespace";
        ASSERT_TRUE(network.add_veth_pair("near0", "far0"));
    }

    kestrova::test::NetworkNamespace network;
};

TEST_F(InterfaceWire, CarriesFramesAsTheyAreAndNotBackToTheSender)
{
    End near{"near0"}, beside{"near0"}, far{"far0"};
    const Bytes plain = udp_frame(Bytes(1472, 1));
    const Bytes tagged = udp_frame(Bytes(1472, 2), true);
    EXPECT_EQ(near.send({plain, udp_frame(Bytes(2000)), tagged}), 1U) << "one exceeds the MTU";
    EXPECT_THAT(near.refusals, ElementsAre(EMSGSIZE));
    EXPECT_THAT(far.take(2), ElementsAre(plain, tagged));
    EXPECT_FALSE(far.trusted);
    EXPECT_THAT(near.take(0), IsEmpty());
    EXPECT_THAT(beside.take(0), IsEmpty());

    const std::vector<Bytes> batch(Wire::max_batch, plain);
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(near.send(batch), 0U);
        ASSERT_EQ(far.take(batch.size()).size(), batch.size()) << "while the ring wraps";
    }
    EXPECT_EQ(far.wire->take_overruns(), 0U);
}

TEST_F(InterfaceWire, TrustsWhatTheHostsOwnStackHasNotSummed)
{
    ASSERT_TRUE(network.ip("address add 198.51.100.1/24 dev near0"));
    End far{"far0"};
    const kestrova::platform::FileDescriptor sender{socket(AF_INET, SOCK_DGRAM, 0)};
    ASSERT_TRUE(network.ip("neighbour add 198.51.100.2 lladdr 02:00:00:00:00:02 dev near0"));
    const sockaddr_in to{
        .sin_family = AF_INET, .sin_port = htons(2000), .sin_addr = {inet_addr("198.51.100.2")}};
    ASSERT_EQ(sendto(sender.get(), "abc", 3, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 3);
    EXPECT_EQ(far.take(1).at(0).size(), 45U);
    EXPECT_TRUE(far.trusted);
}

TEST_F(InterfaceWire, WorksAgainAfterTheInterfaceWasDown)
{
    End near{"near0"}, far{"far0"};
    const Bytes frame = udp_frame({1});
    ASSERT_TRUE(network.ip("link set near0 down"));
    EXPECT_EQ(near.send({frame, frame}), 2U);
    EXPECT_THAT(near.refusals, ElementsAre(ENETDOWN, ENETDOWN));
    ASSERT_TRUE(network.ip("link set near0 up"));

    for (auto [from, to] : {std::pair{&near, &far}, std::pair{&far, &near}}) {
        // The link comes up a moment after the interface.
        const auto send_again = [&frame, sender = from, receiver = to] {
            if (receiver->arrived.empty())
                sender->send({frame});
            std::this_thread::sleep_for(1ms);
        };
        EXPECT_EQ(to->take(1, send_again).at(0), frame);
    }
}

TEST_F(InterfaceWire, ListensAgainWithoutTheFramesFromBefore)
{
    End near{"near0"}, far{"far0"}, witness{"far0"};
    const auto send_and_wait = [&](uint8_t mark) {
        near.send({udp_frame({mark})});
        witness.take(1);
    };
    send_and_wait(1);
    far.take(1);
    send_and_wait(2);
    far.wire->stop_listening();
    send_and_wait(3);
    EXPECT_THAT(far.take(0), IsEmpty());

    far.wire->listen();
    send_and_wait(4);
    EXPECT_THAT(far.take(1), ElementsAre(udp_frame({4})));
}

int mapped_rings()
{
    std::ifstream maps{"/proc/self/maps"};
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find("socket:") != std::string::npos;
    return count;
}

struct NamedInterface {
    kestrova::test::NetworkNamespace network;
    bool exists = network.add_veth_pair("near0", "far0");
    kestrova::test::ScopedEnv names{"NIBX_INTERFACES", exists ? "near0, lo,near0" : ""};
};

class InterfacePort : protected NamedInterface, public ReceiveTest {};

TEST_F(InterfacePort, OnlyANamedInterfaceBecomesOneAndItSendsAndReceives)
{
    if (!network.is_entered())
        GTEST_SKIP() << "needs the privilege to make a network namespace";
    const std::vector<nibx_device_record> devices = list_devices();
    ASSERT_EQ(devices.size(), 2U);
    EXPECT_EQ(devices[1].device_id, find_host_adapter("near0")->luid);

    End far{"far0"};
    Queue& queue = striding_queue();
    root_rule(to_port(2000), {.to = {queue.destination}});
    make_queues();
    post_packet({registered(udp_frame({1, 2, 3}))});
    ring();
    adapter.step();
    EXPECT_THAT(far.take(1), ElementsAre(summed_frame({1, 2, 3})));

    const Bytes answer = summed_frame({4, 5}, 2000, true);
    far.send({answer});
    std::optional<Received> received;
    for (int tries = 0; tries < 30'000 && !(received = queue.poll()); ++tries) {
        std::this_thread::sleep_for(1ms);
        adapter.step();
    }
    EXPECT_EQ(received.value().checksum_bits, 6);
    EXPECT_EQ(queue.bytes(0, answer.size()), answer);

    const int rings_before = mapped_rings();
    ASSERT_EQ(nibx_close_device(context), 0);
    EXPECT_EQ(mapped_rings(), rings_before - 1);
}

} // namespace
} // namespace nibx::test
