// A one's complement sum is the same in either byte order (RFC 1071), so words are added as the host reads
// them.
#include "adapter/checksum.h"

#include "adapter/steering/frame.h"
#include "util/byte_order.h"

#include <cstring>

namespace nibx {
namespace {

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

/// Empty unless the frame holds one whole datagram.
std::span<uint8_t> udp_datagram_of(std::span<uint8_t> bytes, const Frame& frame)
{
    const HeaderOffsets& at = frame.headers();
    if (at.udp == 0)
        return {};
    const size_t packet_end = at.ipv4 + size_t{frame.halfword_at(at.ipv4 + header::ipv4_total_length)};
    const size_t length = frame.halfword_at(at.udp + header::udp_length);
    if (packet_end > bytes.size() || length < header::udp_size || at.udp + length > packet_end)
        return {};
    return bytes.subspan(at.udp, length);
}

} // namespace

uint16_t internet_sum(std::span<const uint8_t> bytes)
{
    return fold(unfolded_sum(bytes));
}

uint16_t udp_sum(const uint8_t* ipv4_header, std::span<const uint8_t> datagram)
{
    const uint64_t pseudo_header = uint64_t{load<uint32_t>(ipv4_header + header::ipv4_source)} +
                                   load<uint32_t>(ipv4_header + header::ipv4_destination) +
                                   kestrova::to_big_endian<uint16_t>(header::protocol_udp) +
                                   kestrova::to_big_endian(static_cast<uint16_t>(datagram.size()));
    return fold(pseudo_header + unfolded_sum(datagram));
}

bool fill_checksums(std::span<uint8_t> frame, ChecksumOffloads offloads)
{
    const Frame parsed{frame};
    if (parsed.headers().ipv4 == 0)
        return false;
    uint8_t* const ipv4 = &frame[parsed.headers().ipv4];

    if (offloads.ipv4) {
        uint8_t* const field = ipv4 + header::ipv4_checksum;
        const uint16_t checksum = checksum_for(internet_sum({ipv4, header::ipv4_size(*ipv4)}), field);
        std::memcpy(field, &checksum, sizeof checksum);
    }

    const std::span<uint8_t> datagram = udp_datagram_of(frame, parsed);
    if (!offloads.udp || datagram.empty())
        return false;
    uint8_t* const field = &datagram[header::udp_checksum];
    uint16_t checksum = checksum_for(udp_sum(ipv4, datagram), field);
    // 0 would say that there is no checksum (RFC 768).
    if (checksum == 0)
        checksum = 0xFFFF;
    std::memcpy(field, &checksum, sizeof checksum);
    return offloads.ipv4;
}

} // namespace nibx
