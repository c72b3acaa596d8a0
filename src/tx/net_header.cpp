#include "tx/net_header.h"

#include "core/log.h"

namespace kestrova {
namespace {

constexpr uint16_t ether_type_vlan = 0x8100;
constexpr uint16_t ether_type_ipv4 = 0x0800;
constexpr unsigned pcp_shift = 13;

struct VlanTag {
    be16 tpid;
    be16 tci;
};

struct Ipv4Header {
    uint8_t version_and_length = 0x45;
    uint8_t tos = 0;
    be16 total_length = 0;
    be16 identification = 0;
    /// Don't fragment.
    be16 flags_and_offset = 0x4000;
    uint8_t ttl = 0;
    uint8_t protocol = IPPROTO_UDP;
    be16 checksum = 0;
    in_addr source{};
    in_addr destination{};
};

/// The ports are in network byte order already.
struct UdpHeader {
    uint16_t source_port = 0;
    uint16_t destination_port = 0;
    be16 length = 0;
    be16 checksum = 0;
};

static_assert(sizeof(UdpHeader) == udp_header_size);
static_assert(sizeof(Ipv4Header) + sizeof(UdpHeader) == ip_udp_header_size);

template <typename Piece>
void append(NetHeader& header, const Piece& piece)
{
    std::memcpy(header.bytes.data() + header.length, &piece, sizeof piece);
    header.length += sizeof piece;
}

} // namespace

NetHeader fill_net_header(const NetHeaderFields& fields)
{
    KV_LOG(debug, "Final DstMAC={} vlan_id={}", mac_to_string(fields.destination.mac), fields.vlan_id);
    KV_LOG(debug, "DSCP={}", fields.dscp);
    KV_LOG(debug, "ECN={}", fields.ecn);

    NetHeader header;
    append(header, fields.destination.mac);
    append(header, fields.source.mac);
    if (fields.vlan_id != 0) {
        const auto tci = static_cast<uint16_t>(fields.pcp << pcp_shift | fields.vlan_id);
        KV_LOG(debug, "801q={:#x}", tci);
        append(header, VlanTag{ether_type_vlan, tci});
    }
    append(header, be16{ether_type_ipv4});
    append(header, Ipv4Header{.tos = type_of_service(fields.dscp, fields.ecn),
                              .ttl = fields.ttl,
                              .source = fields.source.address.sin_addr,
                              .destination = fields.destination.address.sin_addr});
    append(header, UdpHeader{fields.source.address.sin_port, fields.destination.address.sin_port});
    return header;
}

} // namespace kestrova
