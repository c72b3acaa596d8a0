// A socket that allows its address to be reused, as the library's does: another socket that holds the port
// without allowing that keeps both out.
#include "../binding.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace example {

std::string why_binding_fails(const sockaddr_in& address)
{
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return {};
    const int on = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool is_bound = bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    close(probe);
    if (is_bound)
        return {};
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, ip, sizeof ip);
    return "Binding a socket to port " + std::to_string(ntohs(address.sin_port)) + " of " + ip +
           " fails: " + std::strerror(error);
}

} // namespace example
