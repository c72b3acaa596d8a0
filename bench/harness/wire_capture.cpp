// The kernel copies the head of each frame into a ring, on the sender's thread. The reader never sleeps on
// the socket, or the sender would pay for waking it.
#include "bench/harness/wire_capture.h"

#include "bench/harness/measure.h"
#include "bench/streams/packet.h"
#include "util/byte_order.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/mman.h>
#include <sys/socket.h>

namespace kestrova::bench {
namespace {

/// A second of 1080p60.
constexpr unsigned slot_count = 1 << 18;
// The kernel cuts a frame to what fits in its slot, which must still reach past the RTP fields
// that read_ring() takes.
constexpr unsigned slot_size = 128;
// Holds exactly 1024 slots, so no gap lies between blocks and a slot is found by its number times
// slot_size.
constexpr unsigned block_size = 128 << 10;
constexpr size_t ring_size = size_t{slot_count} * slot_size;

/// From the start of an IPv4 header without options.
constexpr size_t protocol_offset = 9;
constexpr size_t destination_port_offset = 22;
// 20 bytes of IPv4 header and 8 of UDP.
constexpr size_t rtp_offset = 28;

} // namespace

// Protocol 0 keeps the socket from receiving anything until bind() names the protocol and the
// interface, by which time the ring is in place.
WireCapture::WireCapture(const char* interface) : socket_{socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)}
{
    // The version has to be set before the ring, as the kernel refuses to change it afterwards.
    const int version = TPACKET_V2;
    const tpacket_req request{block_size, ring_size / block_size, slot_size, slot_count};
    const sockaddr_ll address{.sll_family = AF_PACKET,
                              .sll_protocol = htons(ETH_P_IP),
                              .sll_ifindex = static_cast<int>(if_nametoindex(interface))};
    require_of_host(setsockopt(socket_.get(), SOL_PACKET, PACKET_VERSION, &version, sizeof version) == 0 &&
                        setsockopt(socket_.get(), SOL_PACKET, PACKET_RX_RING, &request, sizeof request) ==
                            0 &&
                        bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
                    "open a packet socket");
    void* const pages = mmap(nullptr, ring_size, PROT_READ | PROT_WRITE, MAP_SHARED, socket_.get(), 0);
    require_of_host(pages != MAP_FAILED, "map the capture ring");
    ring_ = static_cast<uint8_t*>(pages);

    // Started last, since the thread uses the mapped ring at once.
    reader_ = std::thread{[this] {
        for (; !stopping_; nap())
            read_ring();
    }};
}

WireCapture::~WireCapture()
{
    // The reader must have ended before its ring is unmapped. After finish() this stop() finds
    // nothing to join.
    stop();
    munmap(ring_, ring_size);
}

Arrivals WireCapture::finish()
{
    stop();
    // Collects what came after the reader's last pass. With the reader joined, this thread alone
    // touches arrivals_ and next_slot_, so they need no lock.
    read_ring();
    return std::move(arrivals_);
}

void WireCapture::stop()
{
    stopping_ = true;
    if (reader_.joinable())
        reader_.join();
}

void WireCapture::read_ring()
{
    // Goes on where the last call ended and returns at the first slot that the kernel still owns.
    for (;; next_slot_ = (next_slot_ + 1) % slot_count) {
        uint8_t* const start = ring_ + next_slot_ * slot_size;
        auto& slot = *reinterpret_cast<tpacket2_hdr*>(start);
        const std::atomic_ref status{slot.tp_status};
        // The acquire keeps the reads of the slot from running ahead of the kernel's handover.
        if ((status.load(std::memory_order_acquire) & TP_STATUS_USER) == 0)
            return;

        const uint8_t* const ip = start + slot.tp_net;
        if (ip[protocol_offset] == IPPROTO_UDP &&
            load_big_endian<uint16_t>(ip + destination_port_offset) == udp_port) {
            arrivals_.push_back({.utc_ns = slot.tp_sec * ns_per_second + slot.tp_nsec,
                                 .sequence = rtp_sequence(ip + rtp_offset),
                                 .ends_frame = rtp_marker(ip + rtp_offset)});
        }
        // Only now may the kernel overwrite the slot, so everything needed was copied out above.
        // Frames that are not ours are given back too, or the ring would fill up with them.
        status.store(TP_STATUS_KERNEL, std::memory_order_release);
    }
}

} // namespace kestrova::bench
