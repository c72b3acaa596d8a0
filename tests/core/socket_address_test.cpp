/*
 * Checks the two helpers that take the text and the port out of a socket address. The fixture
 * prepares a filled IPv4 address, an IPv6 address with just its family set, and outputs with known
 * contents, so a refused call can be shown to have left them alone.
 */
#include "core/socket_address.h"
#include "support/log_capture.h"

#include <cstring>

namespace kestrova::test {
namespace {

class SocketAddress : public testing::Test {
protected:
    SocketAddress()
    {
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(5000);
        inet_pton(AF_INET, "198.51.100.7", &ipv4.sin_addr);
        ipv6.sin6_family = AF_INET6;
        // With no terminating zero yet, the buffer can be compared as a string only after a
        // successful call.
        std::memset(text, 'x', sizeof text);
    }

    const sockaddr* of(const auto& address) { return reinterpret_cast<const sockaddr*>(&address); }

    LogCapture log;
    sockaddr_in ipv4{};
    sockaddr_in6 ipv6{};
    char text[ip_text_size];
    uint16_t port = 0;
};

TEST_F(SocketAddress, GivesTheTextAndThePortOfAnIpv4AddressAsTheyAreStored)
{
    ASSERT_TRUE(sockaddr_to_ip_str(of(ipv4), text));
    EXPECT_STREQ(text, "198.51.100.7");

    ASSERT_TRUE(sockaddr_to_port(of(ipv4), &port));
    unsigned char bytes[2];
    // 5000 is 0x1388, and network order puts 0x13 first. Comparing bytes gives the same answer on
    // hosts of either byte order.
    std::memcpy(bytes, &port, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x13) << "in network byte order, as in the address";
    EXPECT_EQ(bytes[1], 0x88);
}

TEST_F(SocketAddress, RefusesAnotherFamilyWithALineAndAMissingPointerSilently)
{
    EXPECT_FALSE(sockaddr_to_ip_str(of(ipv6), text));
    EXPECT_FALSE(sockaddr_to_port(of(ipv6), &port));
    EXPECT_EQ(log.count("Only IPv4 addresses are supported"), 2u);
    EXPECT_TRUE(log.has(LogLevel::error, "[sockaddr_to_port:"));

    EXPECT_FALSE(sockaddr_to_ip_str(of(ipv4), nullptr));
    EXPECT_FALSE(sockaddr_to_ip_str(nullptr, text));
    EXPECT_FALSE(sockaddr_to_port(nullptr, &port));
    // The count is still 2, so the three calls with a null pointer added no line.
    EXPECT_EQ(log.count("Only IPv4"), 2u);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(port, 0u);
}

} // namespace
} // namespace kestrova::test
