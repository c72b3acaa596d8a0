// A one's complement sum is the same in either byte order (RFC 1071), so words are added as the host reads
// them.
#include "adapter/checksum.h"

#include "util/byte_order.h"

#include <cstring>

namespace nibx {
namespace {

using kestrova::load_big_endian;

constexpr size_t ether_type_offset = 12;
constexpr size_t vlan_tag_size = 4;
constexpr uint16_t ether_type_vlan = 0x8100;
constexpr uint16_t ether_type_ipv4 = 0x0800;

namespace ipv4 {
constexpr size_t total_length = 2;
constexpr size_t fragment = 6;
constexpr size_t protocol = 9;
constexpr size_t checksum = 10;
constexpr size_t addresses = 12;
constexpr size_t min_header_size = 20;
/// The flag "more fragments" and the offset.
constexpr uint16_t fragment_mask = 0x3FFF;
} // namespace ipv4

namespace udp {
constexpr uint8_t protocol = 17;
constexpr size_t length = 4;
constexpr size_t checksum = 6;
constexpr size_t header_size = 8;
} // namespace udp

template <typename T>
T load(const uint8_t* from)
{
    T value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

/// Sums blocks of 64 bytes, eight words to a vector. The lanes of `all` overflow; the upper words, summed
/// apart, tell how much of them the lower words make up.
uint64_t sum_blocks(const uint8_t* bytes, size_t block_count)
{
    using Lanes = uint32_t __attribute__((vector_size(16)));
    Lanes all{};
    Lanes upper{};
    for (; block_count != 0; --block_count, bytes += 4 * sizeof(Lanes)) {
        const auto a = load<Lanes>(bytes);
        const auto b = load<Lanes>(bytes + sizeof(Lanes));
        const auto c = load<Lanes>(bytes + 2 * sizeof(Lanes));
        const auto d = load<Lanes>(bytes + 3 * sizeof(Lanes));
        all += (a + b) + (c + d);
        upper += ((a >> 16) + (b >> 16)) + ((c >> 16) + (d >> 16));
    }
    const Lanes sums = all - (upper << 16) + upper;
    return uint64_t{sums[0]} + sums[1] + sums[2] + sums[3];
}

uint64_t unfolded_sum(std::span<const uint8_t> bytes)
{
    constexpr size_t block_size = 64;
    uint64_t sum = bytes.size() >= block_size ? sum_blocks(bytes.data(), bytes.size() / block_size) : 0;
    size_t at = bytes.size() / block_size * block_size;
    for (; at + sizeof(uint32_t) <= bytes.size(); at += sizeof(uint32_t))
        sum += load<uint32_t>(&bytes[at]);
    if ((bytes.size() & 2) != 0)
        sum += load<uint16_t>(&bytes[at]);
    if ((bytes.size() & 1) != 0)
        sum += bytes.back();
    return sum;
}

uint16_t fold(uint64_t sum)
{
    sum = (sum >> 32) + (sum & 0xFFFFFFFF);
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum = (sum >> 16) + (sum & 0xFFFF);
    return static_cast<uint16_t>((sum >> 16) + sum);
}

/// The checksum for data that summed to `sum` with whatever stands in its checksum field. Zeroing the field
/// first would make the wide loads wait for that narrow store.
uint16_t checksum_for(uint16_t sum, const uint8_t* field)
{
    return static_cast<uint16_t>(~fold(uint64_t{sum} + static_cast<uint16_t>(~load<uint16_t>(field))));
}

/// Empty when the frame holds none.
std::span<uint8_t> ipv4_packet_of(std::span<uint8_t> frame)
{
    size_t at = ether_type_offset;
    if (frame.size() < at + vlan_tag_size)
        return {};
    if (load_big_endian<uint16_t>(&frame[at]) == ether_type_vlan)
        at += vlan_tag_size;
    if (frame.size() < at + sizeof(uint16_t) + ipv4::min_header_size ||
        load_big_endian<uint16_t>(&frame[at]) != ether_type_ipv4)
        return {};
    return frame.subspan(at + sizeof(uint16_t));
}

/// Empty unless the packet holds one whole datagram.
std::span<uint8_t> udp_datagram_of(std::span<uint8_t> packet, size_t header_size)
{
    const size_t total_length = load_big_endian<uint16_t>(&packet[ipv4::total_length]);
    if (packet[ipv4::protocol] != udp::protocol ||
        (load_big_endian<uint16_t>(&packet[ipv4::fragment]) & ipv4::fragment_mask) != 0 ||
        total_length > packet.size() || total_length < header_size + udp::header_size)
        return {};
    const size_t length = load_big_endian<uint16_t>(&packet[header_size + udp::length]);
    if (length < udp::header_size || length > total_length - header_size)
        return {};
    return packet.subspan(header_size, length);
}

} // namespace

uint16_t internet_sum(std::span<const uint8_t> bytes)
{
    return fold(unfolded_sum(bytes));
}

uint16_t udp_sum(const uint8_t* ipv4_header, std::span<const uint8_t> datagram)
{
    const uint64_t pseudo_header = uint64_t{load<uint32_t>(ipv4_header + ipv4::addresses)} +
                                   load<uint32_t>(ipv4_header + ipv4::addresses + sizeof(uint32_t)) +
                                   kestrova::to_big_endian<uint16_t>(udp::protocol) +
                                   kestrova::to_big_endian(static_cast<uint16_t>(datagram.size()));
    return fold(pseudo_header + unfolded_sum(datagram));
}

bool fill_checksums(std::span<uint8_t> frame, ChecksumOffloads offloads)
{
    const std::span<uint8_t> packet = ipv4_packet_of(frame);
    if (packet.empty())
        return false;
    const size_t header_size = (packet[0] & 0x0F) * sizeof(uint32_t);
    if (packet[0] >> 4 != 4 || header_size < ipv4::min_header_size || header_size > packet.size())
        return false;

    if (offloads.ipv4) {
        const uint16_t checksum =
            checksum_for(internet_sum(packet.first(header_size)), &packet[ipv4::checksum]);
        std::memcpy(&packet[ipv4::checksum], &checksum, sizeof checksum);
    }

    const std::span<uint8_t> datagram = udp_datagram_of(packet, header_size);
    if (!offloads.udp || datagram.empty())
        return false;
    uint16_t checksum = checksum_for(udp_sum(packet.data(), datagram), &datagram[udp::checksum]);
    // 0 would say that there is no checksum (RFC 768).
    if (checksum == 0)
        checksum = 0xFFFF;
    std::memcpy(&datagram[udp::checksum], &checksum, sizeof checksum);
    return offloads.ipv4;
}

} // namespace nibx
