// How a flow's socket tells of a port that another socket holds. Windows lets a socket that asks for reuse
// share any port, so only Linux refuses it.

#include "device/flow_socket.h"

#include "rig/scripted_network.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

TEST(FlowSocketOnLinux, NamesThePortThatAnotherSocketHoldsAndWhy)
{
    LogCapture log;
    platform::UdpSocket holder;
    ASSERT_EQ(holder.open(), 0);
    sockaddr_in held = socket_address("127.0.0.1");
    ASSERT_EQ(holder.bind(held), 0);
    ASSERT_EQ(holder.bound_address(held), 0);
    const std::string port = std::to_string(ntohs(held.sin_port));

    EXPECT_EQ(FlowSocket{held}.connect(), 352u);
    EXPECT_TRUE(log.has(LogLevel::error, "] error=98 failed binding to 127.0.0.1"));
    EXPECT_TRUE(
        log.has(LogLevel::error, "] could not bind port " + port + " of 127.0.0.1: Address already in use"));
}

} // namespace
} // namespace kestrova::test
