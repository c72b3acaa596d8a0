// RTP (RFC 3550), with the payload header of uncompressed video (RFC 4175). The library leaves both to the
// application.
#pragma once

#include "format.h"

#include <cstdint>
#include <span>

namespace example {

using Bytes = std::span<const uint8_t>;

constexpr uint16_t rtp_header_size = 12;
/// Video adds the high half of the sequence number, and a header for each row that the packet has a part of.
constexpr uint16_t extended_sequence_size = 2;
constexpr uint16_t row_header_size = 6;
constexpr uint16_t video_header_size = rtp_header_size + extended_sequence_size + row_header_size;

/// Writes the headers and tells the times of one stream. Packets and frames count from its start.
class Packetizer {
public:
    /// ST 2110-10 counts frames from the epoch: the stream starts with the first one after `earliest_tai_ns`.
    Packetizer(const Format& format, uint64_t earliest_tai_ns);

    /// Writes Format::header_size bytes.
    void write_header(uint64_t packet, uint8_t* header) const;

    /// When the frame's first packet is due.
    uint64_t due_tai_ns(uint64_t frame) const;

private:
    const Format& format_;
    uint64_t first_frame_;
    uint32_t ssrc_;
};

/// These two need the first rtp_header_size bytes of a packet.
uint16_t sequence_number(Bytes header);
bool has_marker(Bytes header);

/// The media in a whole packet: what follows its headers. Empty when the packet ends within them.
Bytes media_of(Bytes packet, bool is_video);

/// Follows sequence numbers through their wraps.
class SequenceCounter {
public:
    /// The packet's place in the stream. The first one seen is taken to be in the first lap.
    uint64_t place(uint16_t sequence);

    /// Packets that were passed over, and packets that came again or behind a later one.
    uint64_t missing() const { return missing_; }
    uint64_t out_of_order() const { return out_of_order_; }

private:
    uint64_t next_ = 0;
    uint64_t missing_ = 0;
    uint64_t out_of_order_ = 0;
};

} // namespace example
