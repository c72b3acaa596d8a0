/*
 * Sends video packets through a raw packet socket at computed times and judges what a capture at
 * the far end saw. frame_template() builds the Ethernet, IPv4 and UDP headers once; PacedLoop
 * copies them into the frames of a burst and then rewrites just the RTP header and payload behind
 * them. send_with_paced_loop() starts the capture before the sending and ends it after a pause,
 * and loop_line() turns the result into a table row.
 */
#include "bench/yardsticks/paced_loop.h"

#include "bench/harness/measure.h"
#include "bench/harness/veth.h"
#include "bench/harness/wire_capture.h"
#include "bench/streams/packet.h"
#include "core/format_text.h"
#include "platform/linux/file_descriptor.h"
#include "util/spin_lock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace kestrova::bench {
namespace {

constexpr uint32_t packets_per_burst = 2;
static_assert(packets_per_frame % packets_per_burst == 0, "a frame is whole bursts, at any frame rate");

// There is no VLAN tag and there are no IPv4 options, so the RTP header starts at byte 14 + 20 + 8
// = 42.
constexpr size_t ethernet_size = 14;
constexpr size_t ipv4_size = 20;
constexpr size_t udp_size = 8;
constexpr size_t frame_size = ethernet_size + ipv4_size + udp_size + packet_size;

uint64_t monotonic_ns()
{
    return static_cast<uint64_t>(std::chrono::nanoseconds{Clock::now().time_since_epoch()}.count());
}

/// RFC 1071.
uint16_t ipv4_checksum(const uint8_t* header)
{
    uint32_t sum = 0;
    // Ten words add up to at most 0x9FFF6, so the 32-bit sum cannot overflow. The header's own
    // checksum field must still be 0 here.
    for (size_t i = 0; i < ipv4_size; i += 2)
        sum += load_big_endian<uint16_t>(header + i);
    // One fold may leave a carry: 0x2FFFE becomes 0x10000, and only the second fold brings it to
    // 1.
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

/// Ethernet, IPv4 and UDP to the group of flow 0, from the interface's own addresses. The UDP checksum is 0:
/// none.
std::array<uint8_t, frame_size> frame_template(int socket, const char* interface)
{
    ifreq request{};
    // The request is zeroed and one byte is held back, so the name stays terminated even when it
    // is cut.
    std::strncpy(request.ifr_name, interface, IFNAMSIZ - 1);
    require_of_host(ioctl(socket, SIOCGIFHWADDR, &request) == 0, "read the interface's address");

    std::array<uint8_t, frame_size> frame{};
    const uint32_t group = ntohl(group_of(0).sin_addr.s_addr);
    uint8_t* const ethernet = frame.data();
    // An IPv4 multicast address maps to a MAC address by its low 23 bits, hence the mask: a second
    // octet of 129 becomes 1.
    const std::array<uint8_t, 6> multicast_mac{0x01,
                                               0x00,
                                               0x5E,
                                               static_cast<uint8_t>(group >> 16 & 0x7F),
                                               static_cast<uint8_t>(group >> 8),
                                               static_cast<uint8_t>(group)};
    std::ranges::copy(multicast_mac, ethernet);
    std::memcpy(ethernet + 6, request.ifr_hwaddr.sa_data, 6);
    store_big_endian<uint16_t>(ethernet + 12, ETHERTYPE_IP);

    uint8_t* const ip = ethernet + ethernet_size;
    // Version 4, and a header of 5 words of 32 bits, which is ipv4_size.
    ip[0] = 0x45;
    store_big_endian<uint16_t>(ip + 2, ipv4_size + udp_size + packet_size);
    // A time to live of 1 keeps the packets from passing a router.
    ip[8] = 1;
    ip[9] = IPPROTO_UDP;
    store_big_endian<uint32_t>(ip + 12, ntohl(socket_address(Veth::near_ip).sin_addr.s_addr));
    store_big_endian<uint32_t>(ip + 16, group);
    // This must follow the other IPv4 fields, as it sums them. None of them changes from packet to
    // packet, so the checksum is good for the whole run.
    store_big_endian<uint16_t>(ip + 10, ipv4_checksum(ip));

    uint8_t* const udp = ip + ipv4_size;
    store_big_endian<uint16_t>(udp, udp_port);
    store_big_endian<uint16_t>(udp + 2, udp_port);
    store_big_endian<uint16_t>(udp + 4, udp_size + packet_size);
    return frame;
}

class PacedLoop {
public:
    // The messages point to buffers_ and those to frames_, all inside this object, so it must stay
    // where it was built. Protocol 0 means that the socket receives nothing.
    PacedLoop(const char* interface, uint32_t frame_rate)
        : socket_{socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)},
          frame_rate_{frame_rate},
          bursts_per_second_{uint64_t{packets_per_frame} / packets_per_burst * frame_rate}
    {
        require_of_host(socket_.is_open(), "open a packet socket");
        const sockaddr_ll address{.sll_family = AF_PACKET, .sll_ifindex = int(if_nametoindex(interface))};
        require_of_host(bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
                        "bind a packet socket");
        const std::array<uint8_t, frame_size> first = frame_template(socket_.get(), interface);
        for (uint32_t i = 0; i < packets_per_burst; ++i) {
            frames_[i] = first;
            buffers_[i] = {frames_[i].data(), frame_size};
            messages_[i].msg_hdr = {.msg_iov = &buffers_[i], .msg_iovlen = 1};
        }
    }

    /// Burst n is due n / bursts_per_second_ after the start, exactly.
    void send(uint64_t frames)
    {
        const uint64_t bursts = frames * packets_per_frame / packets_per_burst;
        // The tenth of a second leaves time to prepare the first burst before it is due.
        const uint64_t start_ns = monotonic_ns() + ns_per_second / 10;
        uint32_t number = 0;
        for (uint64_t burst = 0; burst < bursts; ++burst) {
            // The burst is filled before the wait, so this work delays the sending only if it
            // takes longer than the time left. The frames can be reused at once, because sendmmsg
            // on a packet socket copies them.
            for (uint32_t i = 0; i < packets_per_burst; ++i, ++number) {
                uint8_t* const rtp = frames_[i].data() + ethernet_size + ipv4_size + udp_size;
                write_header(number, rtp, frame_rate_);
                std::ranges::copy(payload_of(number), rtp + header_size);
            }
            // Each time is worked out from the start, so rounding never adds up. With 3 bursts a
            // second they would be due after 0, 333333333, 666666666 and 1000000000 ns. The
            // product fits 64 bits up to about 18 billion bursts.
            const uint64_t due_ns = start_ns + burst * ns_per_second / bursts_per_second_;
            while (monotonic_ns() < due_ns)
                cpu_relax();
            // sendmmsg returns how many messages went out, which can be fewer than asked without
            // being an error.
            require(sendmmsg(socket_.get(), messages_.data(), packets_per_burst, 0) == int{packets_per_burst},
                    "the paced loop could not send");
        }
    }

private:
    platform::FileDescriptor socket_;
    uint32_t frame_rate_;
    uint64_t bursts_per_second_;
    std::array<std::array<uint8_t, frame_size>, packets_per_burst> frames_{};
    std::array<iovec, packets_per_burst> buffers_{};
    std::array<mmsghdr, packets_per_burst> messages_{};
};

/// Makes the socket a member of the group of flow 0 on the far end. It is never read.
void join_at_far_end(const platform::FileDescriptor& member)
{
    const sockaddr_in address = socket_address("0.0.0.0");
    // The interface index decides where the group is joined, so the address can stay empty.
    const ip_mreqn membership{.imr_multiaddr = group_of(0).sin_addr,
                              .imr_address = {},
                              .imr_ifindex = int(if_nametoindex(Veth::far_name))};
    require_of_host(
        member.is_open() &&
            bind(member.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            setsockopt(member.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0,
        "join the group at the far end");
}

} // namespace

LoopVideo send_with_paced_loop(FarEnd far_end, uint64_t frames, uint32_t frame_rate)
{
    const bool joins = far_end == FarEnd::joins;
    // The descriptor has to stay open until the capture is finished, since the kernel drops the
    // membership when it closes.
    const platform::FileDescriptor member{joins ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1};
    if (joins)
        join_at_far_end(member);
    WireCapture capture{Veth::far_name};
    PacedLoop{Veth::near_name, frame_rate}.send(frames);
    // A far end that receives on processors of its own may still be at the last packets.
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    const Arrivals arrivals = capture.finish();
    LoopVideo video{.timing = judge(arrivals, frame_rate)};
    // The larger of the two counts is taken: with 1000 packets sent and 990 captured, at least 10
    // are lost, even if the timing reports fewer missing.
    video.lost = std::max(video.timing.missing, frames * packets_per_frame - arrivals.size());
    return video;
}

} // namespace kestrova::bench

namespace kestrova::bench {

Line loop_line(const LoopVideo& loop)
{
    const VideoTiming& timing = loop.timing;
    // The timing holds fractions, shown as percentages: 0.9975 within the limit prints as 99.75%,
    // and a rate error of 0.00001 as +0.0010%.
    return {.measure = "  a plain paced loop: lost, narrow frames, rate error",
            .yardstick = format_text("{}, {:.2f}%, {:+.4f}%: {}", loop.lost, 100 * timing.within_narrow,
                                     100 * timing.rate_error(),
                                     holds_the_rate(timing) ? "it holds the rate" : "it misses the rate")};
}

} // namespace kestrova::bench
