/*
 * Builds addresses, headers and payloads from a flow or packet number and fixed constants, so a
 * sender and a receiver can work out the same bytes without exchanging any state.
 */
#include "bench/streams/packet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <random>

namespace kestrova::bench {

sockaddr_in socket_address(const char* ip, uint16_t port)
{
    return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {inet_addr(ip)}};
}

sockaddr_in group_of(uint32_t flow)
{
    constexpr uint32_t first_group = 0xEF010001; // 239.1.0.1
    return {.sin_family = AF_INET, .sin_port = htons(udp_port), .sin_addr = {htonl(first_group + flow)}};
}

void write_header(uint32_t number, uint8_t* header, uint32_t frame_rate)
{
    constexpr uint8_t version_2 = 0x80;
    constexpr uint8_t payload_type = 96;
    constexpr uint8_t marker = 0x80;
    constexpr uint64_t ticks_per_second = 90'000;
    constexpr uint32_t ssrc = 1;
    constexpr uint32_t packets_per_row = 4;
    constexpr uint32_t pixels_per_packet = 1920 / packets_per_row;

    const uint32_t in_frame = number % packets_per_frame;
    header[0] = version_2;
    header[1] = in_frame == packets_per_frame - 1 ? payload_type | marker : payload_type;
    store_big_endian<uint16_t>(header + 2, static_cast<uint16_t>(number));
    const uint64_t frame = number / packets_per_frame;
    // At 60 frames a second each frame adds 1500 ticks. Dividing last keeps rounding from piling
    // up at rates that do not divide 90,000.
    store_big_endian<uint32_t>(header + 4, static_cast<uint32_t>(frame * ticks_per_second / frame_rate));
    store_big_endian<uint32_t>(header + 8, ssrc);
    // The upper half of the number: 70,000 goes out as 1 here and 4464 in the sequence field.
    store_big_endian<uint16_t>(header + 12, static_cast<uint16_t>(number >> 16));
    store_big_endian<uint16_t>(header + 14, payload_size);
    // The last packet of a frame, 4319, lands on row 1079 at pixel 1440.
    store_big_endian<uint16_t>(header + 16, static_cast<uint16_t>(in_frame / packets_per_row));
    store_big_endian<uint16_t>(header + 18,
                               static_cast<uint16_t>(in_frame % packets_per_row * pixels_per_packet));
}

std::span<const uint8_t> payload_of(uint32_t number)
{
    // The default seed gives the same bytes in every process. Packet 121 reads from offset 1, and
    // the extra 120 bytes leave room for the highest offset, 119.
    static const auto noise = [] {
        std::array<uint8_t, packets_per_chunk + payload_size> bytes;
        std::generate(bytes.begin(), bytes.end(), std::mt19937{});
        return bytes;
    }();
    return std::span{noise}.subspan(number % packets_per_chunk, payload_size);
}

} // namespace kestrova::bench
