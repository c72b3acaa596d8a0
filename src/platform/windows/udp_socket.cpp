#include "platform/udp_socket.h"

namespace kestrova::platform {
namespace {

int error_of(int result)
{
    return result == SOCKET_ERROR ? WSAGetLastError() : 0;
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

int UdpSocket::set_option(int level, int option, const void* value, size_t size)
{
    return error_of(setsockopt(static_cast<SOCKET>(handle_), level, option, static_cast<const char*>(value),
                               static_cast<int>(size)));
}

void UdpSocket::close()
{
    if (handle_ != not_open)
        closesocket(static_cast<SOCKET>(handle_));
    handle_ = not_open;
}

} // namespace kestrova::platform
