// The packets of every row: those of 1080p 4:2:2 10-bit video (ST 2110-20), numbered so that a receiver can
// tell what it ought to get. Every row sends 1080p60 but the one that varies the frame rate.
#pragma once

#include "util/byte_order.h"

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <span>

namespace kestrova::bench {

constexpr uint64_t ns_per_second = 1'000'000'000;

/// RTP, the extended sequence number and one row header.
constexpr uint16_t header_size = 20;
constexpr uint16_t payload_size = 1200;
constexpr uint16_t packet_size = header_size + payload_size;
/// For whole packets, each from the start of a cache line.
constexpr uint16_t packet_stride = 1280;

constexpr uint32_t packets_per_chunk = 120;
constexpr uint32_t packets_per_frame = 4320;
constexpr uint32_t chunks_per_frame = packets_per_frame / packets_per_chunk;
constexpr uint32_t default_frame_rate = 60;

constexpr uint16_t udp_port = 5004;
constexpr const char* loopback_ip = "127.0.0.1";

sockaddr_in socket_address(const char* ip, uint16_t port = udp_port);

/// Where the packets of a flow go: each has a multicast group of its own.
sockaddr_in group_of(uint32_t flow);

/// The RTP timestamp on the 90 kHz clock goes with the frame rate.
void write_header(uint32_t number, uint8_t* header, uint32_t frame_rate = default_frame_rate);

/// Payloads repeat from chunk to chunk, so a sender writes them once.
std::span<const uint8_t> payload_of(uint32_t number);

inline uint16_t rtp_sequence(const uint8_t* header)
{
    return load_big_endian<uint16_t>(header + 2);
}

inline bool rtp_marker(const uint8_t* header)
{
    return (header[1] & 0x80) != 0;
}

/// The extended sequence number.
inline uint32_t number_of(const uint8_t* header)
{
    return uint32_t{load_big_endian<uint16_t>(header + 12)} << 16 | rtp_sequence(header);
}

} // namespace kestrova::bench
