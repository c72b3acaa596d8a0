// A wire on a packet socket. Frames leave in batches of one system call, and arrive in a ring that the kernel
// shares with the process, so that an idle turn costs no system call at all.
#include "adapter/refusal.h"
#include "adapter/wire.h"
#include "platform/linux/file_descriptor.h"
#include "util/byte_order.h"

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <system_error>
#include <utility>

namespace nibx {
namespace {

namespace platform = kestrova::platform;

constexpr size_t vlan_tag_size = 4;
constexpr size_t mac_addresses_size = 2 * ETH_ALEN;

/// Some 60 ms of 1080p60.
constexpr size_t ring_size = size_t{32} << 20;
constexpr size_t ring_block_size = size_t{128} << 10;
/// The kernel's header, the sender's address, padding, and the Ethernet header with room for a tag.
constexpr size_t slot_overhead = 128;

/// Deep enough for a burst to wait in the interface's queue. Without the privilege the host grants less.
constexpr int send_buffer_size = 4 << 20;
/// A full queue holds the port back for this long, and then costs the frames.
constexpr timeval send_timeout{.tv_sec = 0, .tv_usec = 10'000};

void check(bool succeeded, const char* what)
{
    if (!succeeded)
        throw std::system_error{errno, std::generic_category(), what};
}

struct RingUnmapper {
    void operator()(uint8_t* ring) const { munmap(ring, ring_size); }
};

class PacketSocketWire final : public Wire {
public:
    explicit PacketSocketWire(const platform::NetworkAdapter& adapter)
        : socket_{socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)},
          interface_index_{static_cast<int>(platform::luid_index(adapter.luid))},
          slot_size_{std::min(std::bit_ceil(adapter.mtu + slot_overhead), ring_block_size)}
    {
        check(socket_.is_open(), "no packet socket (it needs CAP_NET_RAW)");
        check(set_option(SOL_PACKET, PACKET_VERSION, int{TPACKET_V2}) &&
                  set_option(SOL_PACKET, PACKET_RESERVE, unsigned{vlan_tag_size}) &&
                  set_option(SOL_SOCKET, SO_SNDTIMEO, send_timeout),
              "cannot set up the packet socket");
        if (!set_option(SOL_SOCKET, SO_SNDBUFFORCE, send_buffer_size))
            set_option(SOL_SOCKET, SO_SNDBUF, send_buffer_size);
        // Only saves work: receive() leaves outgoing frames out as well, for kernels that lack the option.
        set_option(SOL_PACKET, PACKET_IGNORE_OUTGOING, 1);
        check(bind_to(0), "cannot bind the packet socket");

        for (size_t i = 0; i < max_batch; ++i)
            messages_[i].msg_hdr = {.msg_iov = &buffers_[i], .msg_iovlen = 1};
    }

    bool is_real() const override { return true; }

    void listen() override
    {
        if (ring_ != nullptr)
            return;
        const tpacket_req request{.tp_block_size = ring_block_size,
                                  .tp_block_nr = ring_size / ring_block_size,
                                  .tp_frame_size = static_cast<unsigned>(slot_size_),
                                  .tp_frame_nr = static_cast<unsigned>(ring_size / slot_size_)};
        // An earlier attempt may have got this far.
        const bool has_ring = set_option(SOL_PACKET, PACKET_RX_RING, request) || errno == EBUSY;
        void* const pages =
            has_ring ? mmap(nullptr, ring_size, PROT_READ | PROT_WRITE, MAP_SHARED, socket_.get(), 0)
                     : MAP_FAILED;
        require(pages != MAP_FAILED, Status::limit_exceeded, "the host has no memory for a receive ring");
        Ring ring{static_cast<uint8_t*>(pages)};
        require(bind_to(ETH_P_ALL), Status::bad_resource, "the interface is gone");
        ring_ = std::move(ring);
        is_listening_.store(true, std::memory_order_release);
    }

    void stop_listening() override
    {
        if (!is_listening_.exchange(false))
            return;
        ring_.reset();
        next_slot_ = 0;
        // A socket cannot be unbound. What it queues from now on is discarded when it gets its next ring.
        set_option(SOL_PACKET, PACKET_RX_RING, tpacket_req{});
    }

    // A send ring that the kernel shares with the process saves nothing here: the kernel does the same work
    // for each frame, and hands frames from a ring on as page fragments, which cost the far end of a veth
    // pair and each capture more. Over veth it sent a quarter fewer packets a second than this, and a sixth
    // fewer with two captures on the interface.
    size_t send(std::span<const WireFrame> frames, FrameSink& sink) override
    {
        for (size_t i = 0; i < frames.size(); ++i)
            buffers_[i] = {const_cast<uint8_t*>(frames[i].bytes.data()), frames[i].bytes.size()};

        size_t refused = 0;
        for (size_t next = 0; next < frames.size();) {
            const int sent =
                sendmmsg(socket_.get(), &messages_[next], static_cast<unsigned>(frames.size() - next), 0);
            if (sent > 0) {
                next += static_cast<size_t>(sent);
            } else if (errno == EAGAIN) {
                // The queue stayed full for the whole of the send timeout: the rest is lost.
                sink.refused(EAGAIN, frames.size() - next);
                return refused + frames.size() - next;
            } else if (errno != EINTR) {
                sink.refused(errno, 1);
                ++refused;
                ++next;
            }
        }
        return refused;
    }

    size_t receive(FrameSink& sink) override
    {
        if (!is_listening_.load(std::memory_order_acquire))
            return 0;

        std::array<WireFrame, max_batch> frames;
        size_t frame_count = 0;
        size_t taken = 0;
        for (; taken < max_batch; ++taken) {
            tpacket2_hdr& slot = slot_at(next_slot_ + taken);
            if ((std::atomic_ref{slot.tp_status}.load(std::memory_order_acquire) & TP_STATUS_USER) == 0)
                break;
            if (slot.tp_snaplen != slot.tp_len)
                ++cut_short_;
            else if (!is_outgoing(slot))
                frames[frame_count++] = frame_in(slot);
        }
        if (frame_count != 0)
            sink.deliver({frames.data(), frame_count});
        for (size_t i = 0; i < taken; ++i)
            std::atomic_ref{slot_at(next_slot_++).tp_status}.store(TP_STATUS_KERNEL,
                                                                   std::memory_order_release);
        return taken;
    }

    uint64_t take_overruns() override
    {
        tpacket_stats statistics{};
        socklen_t size = sizeof statistics;
        getsockopt(socket_.get(), SOL_PACKET, PACKET_STATISTICS, &statistics, &size);
        return statistics.tp_drops + std::exchange(cut_short_, 0);
    }

private:
    using Ring = std::unique_ptr<uint8_t, RingUnmapper>;

    template <typename Value>
    bool set_option(int level, int name, const Value& value) const
    {
        return setsockopt(socket_.get(), level, name, &value, sizeof value) == 0;
    }

    /// With protocol 0 the socket only sends.
    bool bind_to(uint16_t protocol) const
    {
        const sockaddr_ll address{.sll_family = AF_PACKET,
                                  .sll_protocol = kestrova::to_big_endian(protocol),
                                  .sll_ifindex = interface_index_};
        return bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    tpacket2_hdr& slot_at(size_t index) const
    {
        return *reinterpret_cast<tpacket2_hdr*>(ring_.get() + index * slot_size_ % ring_size);
    }

    static bool is_outgoing(const tpacket2_hdr& slot)
    {
        const auto* address = reinterpret_cast<const uint8_t*>(&slot) + TPACKET_ALIGN(sizeof slot);
        return reinterpret_cast<const sockaddr_ll*>(address)->sll_pkttype == PACKET_OUTGOING;
    }

    /// The kernel takes a VLAN tag out of the frame; it goes back in, using the room reserved in front.
    static WireFrame frame_in(tpacket2_hdr& slot)
    {
        uint8_t* start = reinterpret_cast<uint8_t*>(&slot) + slot.tp_mac;
        size_t size = slot.tp_snaplen;
        if ((slot.tp_status & TP_STATUS_VLAN_VALID) != 0 && size >= mac_addresses_size) {
            start -= vlan_tag_size;
            size += vlan_tag_size;
            std::memmove(start, start + vlan_tag_size, mac_addresses_size);
            const bool has_tpid = (slot.tp_status & TP_STATUS_VLAN_TPID_VALID) != 0;
            kestrova::store_big_endian<uint16_t>(start + mac_addresses_size,
                                                 has_tpid ? slot.tp_vlan_tpid : ETH_P_8021Q);
            kestrova::store_big_endian<uint16_t>(start + mac_addresses_size + sizeof(uint16_t),
                                                 slot.tp_vlan_tci);
        }
        return {.bytes = {start, size}, .checksums_trusted = (slot.tp_status & TP_STATUS_CSUMNOTREADY) != 0};
    }

    platform::FileDescriptor socket_;
    int interface_index_;
    size_t slot_size_;

    std::array<iovec, max_batch> buffers_{};
    std::array<mmsghdr, max_batch> messages_{};

    Ring ring_;
    /// Hands the ring from listen() to the port's thread.
    std::atomic<bool> is_listening_{false};
    size_t next_slot_ = 0;
    /// Frames longer than a slot: the MTU was raised after the port was opened.
    uint64_t cut_short_ = 0;
};

} // namespace

std::unique_ptr<Wire> open_interface_wire(const platform::NetworkAdapter& adapter)
{
    if (adapter.physical_address.size() != ETH_ALEN)
        throw std::runtime_error{"it is no Ethernet interface"};
    return std::make_unique<PacketSocketWire>(adapter);
}

} // namespace nibx
