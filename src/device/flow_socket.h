// The host's view of one flow. No packet passes through this socket: it claims a local port and, for a
// receive flow, has the host announce the membership of the flow's multicast group.
#pragma once

#include "platform/udp_socket.h"

#include <kestrova/host.h>
#include <kestrova/status.h>

namespace kestrova {

/// 224.0.0.0/4.
inline bool is_multicast(const in_addr& address)
{
    return ntohl(address.s_addr) >> 28 == 0xE;
}

/// Make it, connect it and, for a receive flow, join. Its destructor leaves the group and closes the socket.
class FlowSocket {
public:
    /// For a sender with this source address and port.
    explicit FlowSocket(const sockaddr_in& source);

    /// For a receiver of `flow_address` on `interface_address`. A `source` of 0 stands for any.
    FlowSocket(const sockaddr_in& flow_address, const sockaddr_in& interface_address, in_addr source);

    ~FlowSocket();

    /// Opens the socket and binds it to the interface address.
    kvx_status_t connect();

    /// Does nothing for a unicast flow.
    kvx_status_t join_mc();
    kvx_status_t leave_mc();

    /// After connect, its port is the one that the host bound.
    const sockaddr_in& flow_address() const { return flow_address_; }

private:
    kvx_status_t bind();

    sockaddr_in flow_address_;
    sockaddr_in interface_address_;
    platform::Membership membership_;
    platform::UdpSocket socket_;
    bool joined_ = false;
};

} // namespace kestrova
