/*
 * Finds the standard headers of a frame and rewrites its start without touching the wire's buffer.
 * The first rewrite moves at least 96 bytes, or the whole frame if it is shorter, into the head,
 * and the tail shrinks by as much, so head and tail together stay the frame. Later rewrites work
 * on that head.
 */
#include "adapter/steering/frame.h"

#include <algorithm>
#include <cstring>

namespace nibx {

using kestrova::load_big_endian;

void Frame::locate_headers()
{
    const auto bytes = front();
    const auto holds = [&](size_t offset, size_t size) { return offset + size <= bytes.size(); };
    const auto halfword = [&](size_t offset) { return load_big_endian<uint16_t>(bytes.data() + offset); };
    headers_ = {};

    // One VLAN tag is skipped, which moves the type field from byte 12 to 16. Behind a second tag
    // no IPv4 header is looked for.
    size_t ethertype = header::untagged_ethertype;
    if (holds(ethertype, header::ethertype_size) && halfword(ethertype) == header::ethertype_vlan)
        ethertype += header::vlan_tag_size;
    if (!holds(ethertype, header::ethertype_size))
        return;
    headers_.ethertype = static_cast<uint16_t>(ethertype);

    const size_t ipv4 = ethertype + header::ethertype_size;
    if (halfword(ethertype) != header::ethertype_ipv4 || !holds(ipv4, header::ipv4_min_size))
        return;
    // The low four bits count words of 4 bytes: 5 gives the minimum of 20, and 4 gives 16, which
    // is refused.
    const size_t ipv4_size = header::ipv4_size(bytes[ipv4]);
    if (bytes[ipv4] >> 4 != 4 || ipv4_size < header::ipv4_min_size || !holds(ipv4, ipv4_size))
        return;
    // Set before the checks on the transport header, so a fragment still has its addresses and
    // protocol matched, but not its ports.
    headers_.ipv4 = static_cast<uint16_t>(ipv4);

    // No fragment is a whole datagram, not even the first, which has the ports.
    constexpr uint16_t more_fragments_and_offset = 0x3FFF;
    const size_t transport = ipv4 + ipv4_size;
    if ((halfword(ipv4 + header::ipv4_fragment) & more_fragments_and_offset) != 0 ||
        !holds(transport, header::udp_size))
        return;
    const uint8_t protocol = bytes[ipv4 + header::ipv4_protocol];
    if (protocol == header::protocol_udp)
        headers_.udp = static_cast<uint16_t>(transport);
    else if (protocol == header::protocol_tcp)
        headers_.tcp = static_cast<uint16_t>(transport);
}

void Frame::set_halfword(size_t offset, uint16_t value)
{
    extend_head(min_head_size);
    kestrova::store_big_endian<uint16_t>(head_.data() + offset, value);
}

bool Frame::insert(size_t offset, std::span<const uint8_t> bytes)
{
    // This is the most that the head can hold before the insertion, checked before anything moves,
    // so a refusal leaves the frame unchanged. Counting `offset` in makes the head reach the gap.
    // Inserting 50 bytes at 42 into a long untouched frame fills the head to 96, shifts 54 bytes
    // up, and leaves a head of 146.
    const size_t head_size = std::max({head_size_, min_head_size, offset});
    if (offset > size() || head_size + bytes.size() > head_capacity)
        return false;

    extend_head(head_size);
    uint8_t* const gap = head_.data() + offset;
    std::memmove(gap + bytes.size(), gap, head_size_ - offset);
    std::memcpy(gap, bytes.data(), bytes.size());
    head_size_ += bytes.size();

    // Bytes put behind the UDP header move none of the headers, so their offsets still hold.
    const bool within_udp_payload = headers_.udp != 0 && offset >= headers_.udp + header::udp_size;
    if (!within_udp_payload)
        locate_headers();
    return true;
}

uint32_t Frame::gather_word(size_t offset) const
{
    uint32_t word = 0;
    // Serves words that cross from head to tail or run past the end. With a head of 96 bytes,
    // offset 94 takes two bytes from each part.
    for (size_t at = offset; at < offset + sizeof word; ++at) {
        word <<= 8;
        if (at < size())
            word |= at < head_size_ ? head_[at] : tail_[at - head_size_];
    }
    return word;
}

/// Moves bytes from the tail until the head has `size` of them, or all there are.
void Frame::extend_head(size_t size)
{
    if (size <= head_size_)
        return;
    const size_t count = std::min(size - head_size_, tail_.size());
    // The usual case gets a copy of constant length, which is a few vector moves.
    if (count == min_head_size)
        std::memcpy(head_.data() + head_size_, tail_.data(), min_head_size);
    else
        std::copy_n(tail_.data(), count, head_.data() + head_size_);
    head_size_ += count;
    tail_ = tail_.subspan(count);
}

} // namespace nibx
