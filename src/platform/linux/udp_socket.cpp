#include "platform/udp_socket.h"

#include <cerrno>
#include <unistd.h>

namespace kestrova::platform {
namespace {

int error_of(int result)
{
    return result < 0 ? errno : 0;
}

template <typename Value>
int set_option(intptr_t handle, int level, int option, const Value& value)
{
    return error_of(setsockopt(static_cast<int>(handle), level, option, &value, sizeof value));
}

int change_membership(intptr_t handle, const Membership& membership, int any_source, int one_source)
{
    if (membership.source.s_addr == INADDR_ANY)
        return set_option(handle, IPPROTO_IP, any_source,
                          ip_mreq{membership.group, membership.interface_address});
    return set_option(handle, IPPROTO_IP, one_source,
                      ip_mreq_source{.imr_multiaddr = membership.group,
                                     .imr_interface = membership.interface_address,
                                     .imr_sourceaddr = membership.source});
}

} // namespace

int UdpSocket::open()
{
    close();
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    handle_ = descriptor;
    return error_of(descriptor);
}

int UdpSocket::allow_address_reuse()
{
    return set_option(handle_, SOL_SOCKET, SO_REUSEADDR, 1);
}

int UdpSocket::bind(const sockaddr_in& address)
{
    return error_of(
        ::bind(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int UdpSocket::bound_address(sockaddr_in& address) const
{
    socklen_t length = sizeof address;
    if (getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&address), &length) < 0)
        return errno;
    return length == sizeof address ? 0 : EAFNOSUPPORT;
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
        ::close(static_cast<int>(handle_));
    handle_ = not_open;
}

} // namespace kestrova::platform
