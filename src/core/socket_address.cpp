/*
 * Converts IPv4 addresses and ports between socket structures, text and numbers. The two sockaddr
 * readers share read_ipv4, which checks the family and logs a refusal under the caller's name.
 */
#include "core/socket_address.h"

#include "core/log.h"

#include <cstring>

namespace kestrova {
namespace {

/// A copy, since the caller's sockaddr need not be aligned as a sockaddr_in is.
bool read_ipv4(const sockaddr& address, sockaddr_in& ipv4, const char* caller)
{
    if (address.sa_family != AF_INET) {
        KV_LOG_AS(caller, error, "Only IPv4 addresses are supported");
        return false;
    }
    // The family is checked first, because this copies a whole sockaddr_in from behind the
    // reference.
    std::memcpy(&ipv4, &address, sizeof ipv4);
    return true;
}

} // namespace

std::string ip_to_string(const in_addr& address)
{
    // Zeroed, so that a failed conversion yields an empty string.
    char text[ip_text_size] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::optional<in_addr> parse_ipv4(const std::string& text)
{
    in_addr address{};
    // inet_pton answers 0 for malformed text, so only 1 counts as success.
    return inet_pton(AF_INET, text.c_str(), &address) == 1 ? std::optional{address} : std::nullopt;
}

sockaddr_in make_socket_address(const in_addr& address, uint16_t port)
{
    return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = address};
}

bool sockaddr_to_ip_str(const sockaddr* address, char* text)
{
    sockaddr_in ipv4;
    // The null tests come first, since read_ipv4 is given a dereferenced pointer.
    return address && text && read_ipv4(*address, ipv4, __func__) &&
           inet_ntop(AF_INET, &ipv4.sin_addr, text, ip_text_size);
}

bool sockaddr_to_port(const sockaddr* address, uint16_t* port)
{
    sockaddr_in ipv4;
    if (!address || !read_ipv4(*address, ipv4, __func__))
        return false;
    *port = ipv4.sin_port;
    return true;
}

} // namespace kestrova
