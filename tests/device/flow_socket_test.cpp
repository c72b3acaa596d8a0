#include "device/flow_socket.h"

#include "platform/socket_layer.h"
#include "rig/scripted_network.h"
#include "support/log_capture.h"

namespace kestrova::test {
namespace {

class FlowSocketTest : public testing::Test {
protected:
    LogCapture log;
    platform::SocketLayer sockets;
    const sockaddr_in loopback = socket_address("127.0.0.1");
};

TEST_F(FlowSocketTest, ClaimsAPortUntilItGoesAndSharesItWithOtherFlows)
{
    // Another process on this host may take a port in the moment after it is freed, so each of a few tries
    // claims a new one; a socket that never gives its port back fails them all.
    constexpr int tries = 3;
    bool freed = false;
    for (int attempt = 0; attempt < tries && !freed; ++attempt) {
        platform::UdpSocket stranger;
        ASSERT_EQ(stranger.open(), 0);
        sockaddr_in claimed{};
        {
            FlowSocket sender{loopback};
            ASSERT_EQ(sender.connect(), 0u);
            claimed = sender.flow_address();
            EXPECT_NE(claimed.sin_port, 0);
            EXPECT_NE(stranger.bind(claimed), 0);
            EXPECT_EQ(FlowSocket{claimed}.connect(), 0u);
        }
        freed = stranger.bind(claimed) == 0;
    }
    EXPECT_TRUE(freed) << "the port stays taken after its socket went";
}

TEST_F(FlowSocketTest, JoinsOnlyAMulticastGroupAndLeavesItWhenItGoes)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"239.1.2.3", "0.0.0.0", "joined group with ip 239.1.2.3 with interface ip 127.0.0.1"},
        // Wine takes the source for the interface, so it joins with no other.
        {"232.1.2.3", "127.0.0.1", "with interface ip 127.0.0.1 with source multicast 127.0.0.1"},
        {"223.255.255.255", "0.0.0.0", nullptr},
        {"240.0.0.1", "192.0.2.1", nullptr}};
    for (const auto& [group, source, line] : cases) {
        SCOPED_TRACE(group);
        log.clear();
        {
            FlowSocket receiver{socket_address(group, 5004), loopback, ipv4(source)};
            ASSERT_EQ(receiver.connect(), 0u);
            EXPECT_EQ(receiver.join_mc(), 0u);
        }
        EXPECT_EQ(log.count(line ? line : "joined"), line ? 1u : 0u);
        EXPECT_EQ(log.count("leaved MC group"), line ? 1u : 0u);
        EXPECT_EQ(log.count("failed"), 0u);
    }
}

TEST_F(FlowSocketTest, TellsOfAJoinThatTheHostRefusesAndDoesNotLeaveThen)
{
    // Neither socket was opened.
    EXPECT_EQ(FlowSocket(socket_address("239.1.2.3"), loopback, {}).join_mc(), 351u);
    EXPECT_TRUE(log.has(LogLevel::error, "failed joining to group with ip 239.1.2.3"));
    EXPECT_EQ(FlowSocket(socket_address("232.1.2.3"), loopback, ipv4("192.0.2.1")).join_mc(), 351u);
    EXPECT_TRUE(log.has(LogLevel::debug, "failed joining to group with ip 232.1.2.3"));
    EXPECT_EQ(log.count("leave"), 0u);
}

} // namespace
} // namespace kestrova::test
