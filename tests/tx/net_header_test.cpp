#include "core/socket_address.h"
#include "support/log_capture.h"
#include "tx/net_header.h"

#include <gtest/gtest.h>
#include <vector>

namespace kestrova {
namespace {

using Bytes = std::vector<uint8_t>;

Endpoint group(const char* ip, uint16_t port)
{
    const in_addr address = *parse_ipv4(ip);
    return {multicast_mac(address), make_socket_address(address, port)};
}

TEST(NetHeader, IsBuiltAndRewrittenWithAndWithoutAVlanTag)
{
    const test::LogCapture log;
    NetHeaderFields fields{
        .source = {{2, 3, 4, 5, 6, 7}, make_socket_address(*parse_ipv4("198.51.100.1"), 0x1234)},
        .destination = group("224.129.2.3", 0x5678),
        .pcp = 5,
        .dscp = 34,
        .ecn = 2,
        .ttl = 17};
    // clang-format off
    NetHeader header = fill_net_header(fields);
    EXPECT_EQ(Bytes(header.bytes.begin(), header.bytes.begin() + header.length), (Bytes{
        0x01, 0x00, 0x5E, 1, 2, 3,  2, 3, 4, 5, 6, 7,  0x08, 0x00,
        0x45, 0x8A, 0, 0,  0, 0, 0x40, 0,  17, 17, 0, 0,  198, 51, 100, 1,  224, 129, 2, 3,
        0x12, 0x34, 0x56, 0x78,  0, 0, 0, 0}));

    fields.vlan_id = 100;
    header = fill_net_header(fields);
    const PacketHeader packet{header.bytes.data(), header.length};
    packet.set_tos(0x01);
    packet.set_udp_payload_size(1020);
    packet.set_destination(group("239.10.20.30", 0x9ABC));
    EXPECT_EQ(Bytes(header.bytes.data(), packet.end()), (Bytes{
        0x01, 0x00, 0x5E, 10, 20, 30,  2, 3, 4, 5, 6, 7,  0x81, 0x00, 0xA0, 0x64,  0x08, 0x00,
        0x45, 0x01, 0x04, 0x18,  0, 0, 0x40, 0,  17, 17, 0, 0,  198, 51, 100, 1,  239, 10, 20, 30,
        0x12, 0x34, 0x9A, 0xBC,  0x04, 0x04, 0, 0}));
    // clang-format on
}

} // namespace
} // namespace kestrova
