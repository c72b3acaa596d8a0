#include "platform/udp_socket.h"

#include <cerrno>
#include <unistd.h>

namespace kestrova::platform {
namespace {

int error_of(int result)
{
    return result < 0 ? errno : 0;
}

} // namespace

int UdpSocket::open()
{
    close();
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    handle_ = descriptor;
    return error_of(descriptor);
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

int UdpSocket::set_option(int level, int option, const void* value, size_t size)
{
    return error_of(
        setsockopt(static_cast<int>(handle_), level, option, value, static_cast<socklen_t>(size)));
}

void UdpSocket::close()
{
    if (handle_ != not_open)
        ::close(static_cast<int>(handle_));
    handle_ = not_open;
}

} // namespace kestrova::platform
