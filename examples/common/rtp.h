// RTP (RFC 3550), with the payload header of uncompressed video (RFC 4175). The library leaves both to the
// application.
#pragma once

#include "format.h"

#include <bitset>
#include <cstdint>
#include <optional>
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

/// These need the first rtp_header_size bytes of a packet.
uint16_t sequence_number(Bytes header);
uint32_t timestamp_of(Bytes header);
bool has_marker(Bytes header);

/// The number that the packet's place in its stream follows: for video, the 32 bits of the extended sequence
/// number (RFC 4175), whose high half follows the RTP header; for other flows, the RTP header's 16. Empty
/// when the headers end before it, and for a packet that is not RTP version 2, whose numbers mean nothing.
std::optional<uint32_t> sequence_of(Bytes headers, bool is_video);

/// The media in a whole packet: what follows its headers. Empty when the packet ends within them, or when it
/// is video whose row headers do not account for the rest.
Bytes media_of(Bytes packet, bool is_video);

/// Whether the row headers of video's headers give lengths that add up to `media_size`, as RFC 4175's do. A
/// packet that is not video seldom has them.
bool rows_account_for(Bytes headers, size_t media_size);

/// Places the packets of a flow in their stream, however far their numbers wrap between two of them, and
/// counts what is missing and what came out of order.
///
/// The sequence number alone tells a step only within half its range: 32,768 packets of 16 bits are 0.13 s
/// of 1080p60 or 33 s of audio. Past that, the RTP timestamp says roughly how many packets passed, at the
/// rate of the flow so far, and the sequence number then gives the exact count. The timestamps are read
/// modulo 2^32, so the gap must be less than 2^31 ticks of the media clock (6.6 hours at 90 kHz, 12.4 at 48
/// kHz), and the packets must come at a steady rate for their timestamps, as those of media do. Before the
/// flow's rate is known (two changes of timestamp with every packet between them), and while it is known
/// too roughly to choose among the steps that the sequence number allows, a step is told by the sequence
/// number alone: the longer the gap, the more of the flow it takes to have been seen before it. Where neither
/// can tell a gap of a 16-bit flow, the packets after it seem to come from far behind; once
/// `strays_to_follow` of them have followed each other, the stream is taken to have gone on to them, and the
/// gap is counted as the least that their numbers allow.
class SequenceCounter {
public:
    explicit SequenceCounter(bool is_video) : sequence_bits_{is_video ? 32 : 16} {}

    /// The packet's place in the stream. The first one seen keeps its own number as its place. Empty for a
    /// packet that would come before place 0.
    std::optional<uint64_t> place(uint32_t sequence, uint32_t timestamp);

    /// Packets that were passed over and have not come since, and packets that came again or behind a later
    /// one. One that comes more than `window` packets late is still counted missing as well.
    uint64_t missing() const { return missing_; }
    uint64_t out_of_order() const { return out_of_order_; }

    static constexpr uint64_t window = 4096;
    static constexpr uint64_t strays_to_follow = 8;

private:
    struct Estimate {
        double step;
        /// The true step is no further from `step` than this.
        double uncertainty;
    };
    /// The step from next_ to the packet, as far as its timestamp tells. Empty before the rate is known, or
    /// where the estimate could be too far out to choose among the steps that the sequence number allows.
    std::optional<Estimate> timestamp_step(uint32_t timestamp) const;
    void learn(uint64_t place, uint32_t timestamp);
    void note_late(uint64_t place);
    uint64_t follow_strays(uint64_t step, uint32_t timestamp);

    int sequence_bits_;
    bool has_started_ = false;
    uint64_t first_ = 0;
    /// One past the furthest packet so far.
    uint64_t next_ = 0;
    uint64_t missing_ = 0;
    uint64_t out_of_order_ = 0;
    /// Which of the last `window` places have come.
    std::bitset<window> seen_;
    /// Packets in a row that came from further back than the window, and the number that would be next.
    uint64_t strays_ = 0;
    uint32_t next_stray_ = 0;

    /// The previous packet, and the latest one whose timestamp differs from that of the packet just before it
    /// in the stream, which came just before it: the start of a frame, whose place is sure.
    bool has_previous_ = false;
    uint64_t last_place_ = 0;
    uint32_t last_timestamp_ = 0;
    uint64_t start_place_ = 0;
    uint32_t start_timestamp_ = 0;
    bool has_start_ = false;
    /// Packets came one after another, each the next in the stream, since that start.
    bool is_steady_ = false;
    /// The rate of the flow, from the spans between starts in which the packets came steadily: so many ticks
    /// of the media clock in so many packets.
    uint64_t learnt_ticks_ = 0;
    uint64_t learnt_packets_ = 0;
    /// Within one stretch of spans that follow each other, the errors of the spans' ends cancel.
    uint64_t learnt_stretches_ = 0;
    bool continues_stretch_ = false;
    /// The most packets seen in a row with one timestamp, such as those of a picture.
    uint64_t run_ = 0;
    uint64_t most_in_a_run_ = 1;
};

} // namespace example
