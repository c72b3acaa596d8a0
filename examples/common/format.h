// What the examples read from an SDP file, and how they cut that stream into packets. The library reads the
// same text for itself, for the addresses and the pacing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace example {

/// RFC 4175: in 4:2:2 with 10 bits, a pixel group is two pixels in five bytes.
constexpr uint32_t group_pixels = 2;
constexpr uint32_t group_size = 5;

/// L24.
constexpr uint32_t sample_size = 3;

struct Format {
    std::string sdp;
    std::string source_ip;
    std::string destination_ip;
    uint16_t port = 0;
    uint8_t payload_type = 0;
    uint32_t clock_rate = 0;

    /// Video has a size, and audio has channels.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;

    /// Frames per second. A frame is what has one RTP timestamp: a picture, or one packet of audio.
    uint64_t rate_numerator = 0;
    uint64_t rate_denominator = 1;

    /// All packets are alike, and a chunk of video is a few whole rows.
    uint16_t header_size = 0;
    uint16_t payload_size = 0;
    uint32_t packets_per_chunk = 1;
    uint32_t packets_per_frame = 1;

    bool is_video() const { return width != 0; }
    uint32_t row_size() const { return width / group_pixels * group_size; }
    uint32_t chunk_size() const { return packets_per_chunk * payload_size; }
    uint64_t frame_size() const { return uint64_t{packets_per_frame} * payload_size; }
    uint32_t chunks_per_frame() const { return packets_per_frame / packets_per_chunk; }
    /// At least one.
    uint64_t frames_in(double seconds) const;
};

/// Reads the first stream of the file: progressive 4:2:2 10-bit video (ST 2110-20) or L24 audio (ST 2110-30).
/// Throws std::runtime_error for anything else.
Format read_sdp_file(const std::string& path);

/// The address that the stream of each media block leaves from, as the library reads it: the source of the
/// block's first a=source-filter, whose words may be parted by any run of spaces, and whose mode begins with
/// incl or excl. Empty for a block that has none, or whose first one the library cannot read.
std::vector<std::string> source_addresses(const std::string& sdp);

} // namespace example
