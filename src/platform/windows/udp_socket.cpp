#include "platform/udp_socket.h"

namespace kestrova::platform {
namespace {

int error_of(int result)
{
    return result == SOCKET_ERROR ? WSAGetLastError() : 0;
}

template <typename Value>
int set_option(intptr_t handle, int level, int option, const Value& value)
{
    return error_of(setsockopt(static_cast<SOCKET>(handle), level, option,
                               reinterpret_cast<const char*>(&value), sizeof value));
}

int change_membership(intptr_t handle, const Membership& membership, int any_source, int one_source)
{
    if (membership.source.s_addr == INADDR_ANY)
        return set_option(handle, IPPROTO_IP, any_source,
                          ip_mreq{membership.group, membership.interface_address});
    return set_option(handle, IPPROTO_IP, one_source,
                      ip_mreq_source{.imr_multiaddr = membership.group,
                                     .imr_sourceaddr = membership.source,
                                     .imr_interface = membership.interface_address});
}

} // namespace

int UdpSocket::open()
{
    close();
    const SOCKET opened = socket(AF_INET, SOCK_DGRAM, 0);
    if (opened == INVALID_SOCKET)
        return WSAGetLastError();
    handle_ = static_cast<intptr_t>(opened);
    return 0;
}

int UdpSocket::allow_address_reuse()
{
    return set_option(handle_, SOL_SOCKET, SO_REUSEADDR, 1);
}

int UdpSocket::bind(const sockaddr_in& address)
{
    return error_of(
        ::bind(static_cast<SOCKET>(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int UdpSocket::bound_address(sockaddr_in& address) const
{
    int length = sizeof address;
    if (getsockname(static_cast<SOCKET>(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return WSAGetLastError();
    return length == sizeof address ? 0 : WSAEAFNOSUPPORT;
}

int UdpSocket::join(const Membership& membership)
{
    return change_membership(handle_, membership, IP_ADD_MEMBERSHIP, IP_ADD_SOURCE_MEMBERSHIP);
}

int UdpSocket::leave(const Membership& membership)
{
    return change_membership(handle_, membership, IP_DROP_MEMBERSHIP, IP_DROP_SOURCE_MEMBERSHIP);
}

void UdpSocket::close()
{
    if (handle_ != not_open)
        closesocket(static_cast<SOCKET>(handle_));
    handle_ = not_open;
}

} // namespace kestrova::platform
