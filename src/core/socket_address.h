// IPv4 addresses and ports as text and numbers.
#pragma once

#include <kestrova/host.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

/// Room for "255.255.255.255:65535" and its terminator.
constexpr size_t ip_text_size = 22;

/// Dotted text of an address in network byte order.
std::string ip_to_string(const in_addr& address);

/// Empty for any text but four decimal numbers joined by dots.
std::optional<in_addr> parse_ipv4(const std::string& text);

/// `port` is in host byte order.
sockaddr_in make_socket_address(const in_addr& address, uint16_t port);

/// Writes the dotted text into `text`, which holds ip_text_size bytes. False for anything but IPv4.
bool sockaddr_to_ip_str(const sockaddr* address, char* text);

/// Copies the port as it is stored, in network byte order. False for anything but IPv4.
bool sockaddr_to_port(const sockaddr* address, uint16_t* port);

} // namespace kestrova
