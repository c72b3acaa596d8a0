/*
 * Opens one socket for a flow, binds it to the interface address and, for a multicast flow, joins
 * the group. connect() opens the socket that join_mc() then uses, and the port it was bound to is
 * copied into the flow's address. A successful join is remembered in `joined_`, so that the
 * destructor leaves the group.
 */
#include "device/flow_socket.h"

#include "core/log.h"
#include "core/socket_address.h"
#include "platform/network.h"

namespace kestrova {
namespace {

/// The rest of the caller's record need not have been initialised.
sockaddr_in ipv4_part_of(const sockaddr_in& address)
{
    return make_socket_address(address.sin_addr, ntohs(address.sin_port));
}

} // namespace

// Without a group, the flow and the interface share one address. The second member copies the
// first, so flow_address_ must be declared before it.
FlowSocket::FlowSocket(const sockaddr_in& source)
    : flow_address_{ipv4_part_of(source)}, interface_address_{flow_address_}
{}

FlowSocket::FlowSocket(const sockaddr_in& flow_address, const sockaddr_in& interface_address, in_addr source)
    : flow_address_{ipv4_part_of(flow_address)},
      interface_address_{ipv4_part_of(interface_address)},
      membership_{
          .group = flow_address.sin_addr, .source = source, .interface_address = interface_address.sin_addr}
{}

FlowSocket::~FlowSocket()
{
    if (joined_)
        leave_mc();
}

kvx_status_t FlowSocket::connect()
{
    if (const int error = socket_.open()) {
        KV_LOG(debug, "failed opening socket {}", error);
        return KVX_ERR_NO_RESOURCE;
    }
    // Has to come before the bind, since it has no effect on one already made.
    socket_.allow_address_reuse();
    return bind();
}

kvx_status_t FlowSocket::bind()
{
    const std::string ip = ip_to_string(interface_address_.sin_addr);
    if (const int error = socket_.bind(interface_address_)) {
        KV_LOG(error, "error={} failed binding to {}", error, ip);
        // The line above names neither the port nor the reason, which is most often another socket on it.
        KV_LOG(error, "could not bind port {} of {}: {}", ntohs(interface_address_.sin_port), ip,
               platform::host_network().error_text(static_cast<uint32_t>(error)));
        return KVX_ERR_PARAM_2;
    }
    // Reads the address back, because a request for port 0 lets the system choose one. Both stored
    // addresses then carry the real port.
    if (const int error = socket_.bound_address(interface_address_)) {
        KV_LOG(error, "error={} failed binding to ip {} port {}", error, ip,
               ntohs(interface_address_.sin_port));
        return KVX_ERR_UNKNOWN_STREAM;
    }
    flow_address_.sin_port = interface_address_.sin_port;
    KV_LOG(debug, "called bind to ip {} port {}", ip, ntohs(interface_address_.sin_port));
    return KVX_OK;
}

kvx_status_t FlowSocket::join_mc()
{
    // A flow to a single host needs no membership. `joined_` stays false, so nothing is left
    // later.
    if (!is_multicast(membership_.group))
        return KVX_OK;

    const std::string group = ip_to_string(membership_.group);
    const std::string local = ip_to_string(membership_.interface_address);
    const std::string source = ip_to_string(membership_.source);
    const bool any_source = membership_.source.s_addr == INADDR_ANY;
    if (socket_.join(membership_) != 0) {
        // A failed join from any source is logged as an error, but one for a given source only at
        // debug level. The caller gets the same status for both.
        if (any_source)
            KV_LOG(error, "failed joining to group with ip {} with interface ip {}", group, local);
        else
            KV_LOG(debug, "failed joining to group with ip {} with interface ip {} with source multicast {}",
                   group, local, source);
        return KVX_ERR_PARAM_1;
    }

    joined_ = true;
    if (any_source)
        KV_LOG(debug, "joined group with ip {} with interface ip {}", group, local);
    else
        KV_LOG(debug, "joined group with ip {} with interface ip {} with source multicast {}", group, local,
               source);
    return KVX_OK;
}

// A failure to leave is logged and not returned. `joined_` is cleared either way, so the
// destructor does not try again.
kvx_status_t FlowSocket::leave_mc()
{
    if (socket_.leave(membership_) != 0) {
        KV_LOG(debug, "failed leave MC group with ip {} with interface ip {} with source multicast {}",
               ip_to_string(membership_.group), ip_to_string(membership_.interface_address),
               ip_to_string(membership_.source));
    }
    KV_LOG(debug, "leaved MC group with IP {}", ip_to_string(membership_.group));
    joined_ = false;
    return KVX_OK;
}

} // namespace kestrova
