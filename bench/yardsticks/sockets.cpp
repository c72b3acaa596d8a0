/*
 * Measures what sending and receiving a packet costs with sendmmsg and recvmmsg on plain UDP
 * sockets. UdpSocket prepares a chunk of packets and the message headers that point at them, and
 * uses the same ones for both directions. SocketSending times the sending and checks the count at
 * the far end of the veth pair, while SocketReceiving times just the receiving.
 */
#include "bench/yardsticks/sockets.h"

#include "bench/harness/measure.h"

#include <algorithm>

namespace kestrova::bench {

UdpSocket::UdpSocket(const char* ip)
    : socket_{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)}, packets_(packets_per_chunk * packet_stride)
{
    // The host grants less, and by default enough for a chunk.
    const int buffer_size = 4 << 20;
    const int off = 0;
    // The kernel picks the port, which is why address() has to ask for it.
    const sockaddr_in local = socket_address(ip, 0);
    require_of_host(setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size) == 0 &&
                        setsockopt(socket_.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off) == 0 &&
                        bind(socket_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0,
                    "open a UDP socket");

    for (uint32_t i = 0; i < packets_per_chunk; ++i) {
        uint8_t* const packet = &packets_[size_t{i} * packet_stride];
        write_header(i, packet);
        std::ranges::copy(payload_of(i), packet + header_size);
        buffers_[i] = {packet, packet_size};
        // The messages name no destination, so connect_to() must come before send_chunk(). They
        // point into this object, which must therefore stay in place.
        messages_[i].msg_hdr = {.msg_iov = &buffers_[i], .msg_iovlen = 1};
    }
}

sockaddr_in UdpSocket::address() const
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    require_of_host(getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &size) == 0,
                    "read a socket's address");
    return local;
}

void UdpSocket::connect_to(const sockaddr_in& destination)
{
    require_of_host(
        connect(socket_.get(), reinterpret_cast<const sockaddr*>(&destination), sizeof destination) == 0,
        "connect a socket");
}

void UdpSocket::send_chunk()
{
    require(sendmmsg(socket_.get(), messages_.data(), packets_per_chunk, 0) == packets_per_chunk,
            "sendmmsg fell short");
}

void UdpSocket::receive_chunk()
{
    // The call does not wait, so a whole chunk must already be queued, or the check fails.
    require(recvmmsg(socket_.get(), messages_.data(), packets_per_chunk, MSG_DONTWAIT, nullptr) ==
                packets_per_chunk,
            "recvmmsg fell short");
}

SocketSending::SocketSending(const Veth& veth) : veth_{veth}
{
    socket_.connect_to(group_of(0));
}

double SocketSending::round(uint64_t packets)
{
    const uint64_t frames_before = veth_.frames_at_far_end();
    Meter meter;
    meter.measure([&] {
        // Whole chunks are sent, so packets should be a multiple of packets_per_chunk; otherwise
        // more are sent than the time is divided by.
        for (uint64_t sent = 0; sent < packets; sent += packets_per_chunk)
            socket_.send_chunk();
    });
    require(veth_.frames_at_far_end() - frames_before >= packets, "packets of sendmmsg were lost");
    return meter.ns_for_each_of(packets);
}

double SocketReceiving::round(uint64_t packets)
{
    Meter meter;
    for (uint64_t received = 0; received < packets; received += packets_per_chunk) {
        // One chunk is sent and taken at a time, outside the measured part, so the receive buffer
        // needs room for no more than that.
        sender_.send_chunk();
        meter.measure([&] { receiver_.receive_chunk(); });
    }
    return meter.ns_for_each_of(packets);
}

} // namespace kestrova::bench
