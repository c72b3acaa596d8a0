// Why the library could not bind its socket for a flow: it answers only with a status.
#pragma once

#include <kestrova/kestrova.h>

#include <string>

namespace example {

/// Binds a UDP socket of this process to the address and port as the library binds its own for a flow, and
/// says why that fails: "Binding a socket to port 5004 of 127.0.0.1 fails: Address already in use". The empty
/// string when it succeeds, or where the host cannot tell.
std::string why_binding_fails(const sockaddr_in& address);

} // namespace example
