// A running stream on a veth pair, whose ends go down and come back.
#include "endurance/fixtures/link.h"
#include "support/linux/network_namespace.h"

#include <chrono>
#include <gmock/gmock.h>
#include <net/if.h>
#include <thread>

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;

/// Sends a frame whenever one is due, until `chunks` are out or, with `until_arrived`, have come in.
bool keep_sending(Link& link, size_t chunks, bool until_arrived)
{
    size_t sent = 0;
    size_t arrived = 0;
    for (int frame = 0; frame < 3000; ++frame) {
        const kvx_status_t status = link.send();
        EXPECT_THAT(status, testing::AnyOf(KVX_OK, KVX_ERR_NO_FREE_CHUNK));
        sent += status == KVX_OK ? 1 : 0;
        std::this_thread::sleep_for(20ms);
        arrived += link.receive();
        if ((until_arrived ? arrived / Link::packets_per_chunk : sent) >= chunks)
            return true;
    }
    return false;
}

TEST(InterfaceDown, AStreamOutlastsItAtEitherEndAndPacketsFlowAgain)
{
    const NetworkNamespace network;
    if (!network.is_entered())
        GTEST_SKIP() << "needs the privilege to make a network namespace";
    ASSERT_TRUE(network.add_veth_pair("near0", "far0"));
    ASSERT_TRUE(network.ip("address add 198.51.100.1/24 dev near0"));
    ASSERT_TRUE(network.ip("address add 198.51.100.2/24 dev far0"));

    Rig rig{{.timing = Timing::threads, .env = {{"NIBX_INTERFACES", "near0,far0"}}, .host_network = true}};
    Link link{rig, {"video", Output::video, Input::plain}, {.from = "198.51.100.1", .to = "198.51.100.2"}};
    ASSERT_EQ(link.open(), KVX_OK);
    EXPECT_TRUE(keep_sending(link, 3, true));

    // More than the stream has, so chunks have to come back without a wire, and none is left over from
    // before.
    constexpr size_t many_chunks = 12;
    for (const std::string end : {"near0", "far0"}) {
        EXPECT_TRUE(network.ip("link set " + end + " down"));
        EXPECT_TRUE(keep_sending(link, many_chunks, false)) << "while " << end << " is down";
        EXPECT_TRUE(network.ip("link set " + end + " up"));
        EXPECT_TRUE(keep_sending(link, many_chunks, true)) << "after " << end << " came back";
    }
    EXPECT_GT(rig.adapter.drops(platform::ethernet_luid(if_nametoindex("near0"))), 0u);

    EXPECT_TRUE(network.ip("link set near0 down"));
    EXPECT_EQ(link.send(), KVX_OK);
    EXPECT_EQ(link.close_when_idle(), KVX_OK);
}

} // namespace
} // namespace kestrova::test
