// A received frame on its way to a queue. Steering may rewrite its head, which is then copied; the rest stays
// where the wire left it until it is placed.
#pragma once

#include "util/byte_order.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nibx {

/// Where a frame's standard headers start. A header that is absent, or not whole, has offset 0.
struct HeaderOffsets {
    uint16_t ethertype = 0; ///< The type field behind the VLAN tag, if there is one.
    uint16_t ipv4 = 0;
    uint16_t udp = 0;
    uint16_t tcp = 0;
};

/// Offsets within the standard headers, and their sizes.
namespace header {
constexpr size_t untagged_ethertype = 12;
constexpr size_t vlan_tag_size = 4;
constexpr size_t ethertype_size = 2;
constexpr size_t ipv4_total_length = 2;
constexpr size_t ipv4_fragment = 6;
constexpr size_t ipv4_protocol = 9;
constexpr size_t ipv4_checksum = 10;
constexpr size_t ipv4_source = 12;
constexpr size_t ipv4_destination = 16;
constexpr size_t ipv4_min_size = 20;
constexpr size_t destination_port = 2;
constexpr size_t udp_length = 4;
constexpr size_t udp_checksum = 6;
constexpr size_t udp_size = 8;

constexpr uint16_t ethertype_ipv4 = 0x0800;
constexpr uint16_t ethertype_vlan = 0x8100;
constexpr uint8_t protocol_tcp = 6;
constexpr uint8_t protocol_udp = 17;

constexpr size_t ipv4_size(uint8_t first_byte)
{
    return size_t{4} * (first_byte & 0x0F);
}
} // namespace header

class Frame {
public:
    /// `bytes` may hold anything, and must outlive the frame and its copies.
    explicit Frame(std::span<const uint8_t> bytes) : tail_{bytes} { locate_headers(); }

    size_t size() const { return head_size_ + tail_.size(); }
    const HeaderOffsets& headers() const { return headers_; }

    /// The frame's bytes are those of head(), then those of tail().
    std::span<const uint8_t> head() const { return {head_.data(), head_size_}; }
    std::span<const uint8_t> tail() const { return tail_; }

    /// The start of the frame in one piece, which holds every header that headers() names.
    std::span<const uint8_t> front() const { return head_size_ != 0 ? head() : tail_; }

    /// The big-endian word at any offset. Bytes beyond the end read as zero.
    uint32_t word_at(size_t offset) const
    {
        const auto bytes = front();
        if (offset + sizeof(uint32_t) <= bytes.size())
            return kestrova::load_big_endian<uint32_t>(bytes.data() + offset);
        return gather_word(offset);
    }

    uint16_t halfword_at(size_t offset) const { return static_cast<uint16_t>(word_at(offset) >> 16); }

    /// Overwrites two bytes of a header that headers() names.
    void set_halfword(size_t offset, uint16_t value);

    /// False when `offset` is beyond the end, or the head has no room left. No length field is adjusted.
    bool insert(size_t offset, std::span<const uint8_t> bytes);

    /// Drops what follows the first `size` bytes of a frame that has not been rewritten.
    void trim(size_t size) { tail_ = tail_.first(size); }

    /// Finds the standard headers, trusting none of their length fields but the IPv4 header's own.
    void locate_headers();

private:
    /// Holds the longest standard headers: tagged Ethernet, IPv4 with 40 bytes of options, UDP.
    static constexpr size_t min_head_size = 96;
    static constexpr size_t head_capacity = 512;

    uint32_t gather_word(size_t offset) const;
    void extend_head(size_t size);

    std::span<const uint8_t> tail_;
    size_t head_size_ = 0;
    HeaderOffsets headers_;
    std::array<uint8_t, head_capacity> head_; // Left uninitialised: most frames never use it.
};

} // namespace nibx
