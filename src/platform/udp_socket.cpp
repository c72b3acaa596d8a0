// The socket options, which both hosts spell alike.
#include "platform/udp_socket.h"

namespace kestrova::platform {

int UdpSocket::allow_address_reuse()
{
    const int on = 1;
    return set_option(SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int UdpSocket::join(const Membership& membership)
{
    return change_membership(membership, IP_ADD_MEMBERSHIP, IP_ADD_SOURCE_MEMBERSHIP);
}

int UdpSocket::leave(const Membership& membership)
{
    return change_membership(membership, IP_DROP_MEMBERSHIP, IP_DROP_SOURCE_MEMBERSHIP);
}

int UdpSocket::change_membership(const Membership& membership, int any_source_option, int one_source_option)
{
    if (membership.source.s_addr == INADDR_ANY) {
        const ip_mreq request{membership.group, membership.interface_address};
        return set_option(IPPROTO_IP, any_source_option, &request, sizeof request);
    }
    // By name, since the hosts order these fields differently.
    ip_mreq_source request{};
    request.imr_multiaddr = membership.group;
    request.imr_sourceaddr = membership.source;
    request.imr_interface = membership.interface_address;
    return set_option(IPPROTO_IP, one_source_option, &request, sizeof request);
}

} // namespace kestrova::platform
