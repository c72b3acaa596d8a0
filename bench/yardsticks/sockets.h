// The kernel's UDP sockets at their best: connected, a chunk of packets to a call, and always the same
// memory. Each round gives nanoseconds for a packet.
#pragma once

#include "bench/harness/veth.h"
#include "bench/streams/packet.h"
#include "platform/linux/file_descriptor.h"

#include <array>
#include <sys/socket.h>
#include <vector>

namespace kestrova::bench {

class UdpSocket {
public:
    /// Bound to a free port of that address.
    explicit UdpSocket(const char* ip);

    sockaddr_in address() const;
    void connect_to(const sockaddr_in& destination);

    /// One sendmmsg, or one recvmmsg that does not wait. They throw unless it moves a whole chunk.
    void send_chunk();
    void receive_chunk();

private:
    platform::FileDescriptor socket_;
    std::vector<uint8_t> packets_;
    std::array<iovec, packets_per_chunk> buffers_{};
    std::array<mmsghdr, packets_per_chunk> messages_{};
};

/// sendmmsg from the near end to the far one.
class SocketSending {
public:
    explicit SocketSending(const Veth& veth);
    double round(uint64_t packets);

private:
    const Veth& veth_;
    UdpSocket socket_{Veth::near_ip};
};

/// recvmmsg, with the packets waiting.
class SocketReceiving {
public:
    SocketReceiving() { sender_.connect_to(receiver_.address()); }
    double round(uint64_t packets);

private:
    UdpSocket sender_{loopback_ip};
    UdpSocket receiver_{loopback_ip};
};

} // namespace kestrova::bench
