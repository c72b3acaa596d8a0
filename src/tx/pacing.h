// The pace of each kind of media stream: SMPTE ST 2110-21 for video, the packet time for audio. Nothing here
// has a state or reads the environment.
#pragma once

#include "sdp/stream_params.h"
#include "tx/rate_calculator.h"

#include <kestrova/status.h>

#include <cstdint>

namespace kestrova {

/// The name under which every step of a stream's set-up logs.
constexpr const char* setup_log_name = "session_tx_initialization";

struct PacingRequest {
    SdpStreamType type = SdpStreamType::none;
    /// Whether the adapter's real-time clock paces the stream.
    bool real_time_clock = false;

    // Video
    double frame_rate = 0;
    uint32_t packets_per_frame = 0;
    uint16_t height = 0;
    bool progressive = true;
    sdp_tp tp = sdp_tp::unspecified;
    /// The CMAX of the description, or else the burst that the user asks for; 0 for neither.
    uint32_t requested_burst = 0;
    /// The active ratio of an ST 2022-6 stream.
    double st2022_6_adjustment = 0;

    // Audio and ancillary data
    uint32_t ptime_us = 0;
    uint32_t clock_rate = 0;
};

struct Pacing {
    /// 0 for a stream that is not paced.
    double packets_per_second = 0;
    /// Seconds, within the active part of a frame.
    double time_per_packet = 0;
    double active_ratio = 1.0;
    uint32_t packets_per_burst = 1;
    double rate_factor = 0;
    /// Streams with equal keys may share their timers; 0 for a stream that never does.
    double group_key = 0;

    /// `packet_size` includes the network header.
    StreamTiming timing(uint32_t packet_size) const;
};

/// Logs what it finds, and why it refuses a request.
kvx_status_t derive_pacing(const PacingRequest& request, Pacing& pacing);

/// The number of frames from one re-anchoring to the next; at least 1.
uint32_t fix_interval_frames(uint64_t pace_interval_us, double frame_rate);

/// The turns of the send queue that fit into the idle time behind a field (or a progressive frame).
double dummies_per_gap(double active_ratio, double frame_rate, bool progressive, double inter_packet_gap_ns);

/// The bytes of RTP header and samples in one packet.
uint64_t audio_packet_size(const SdpStreamParams& stream, uint32_t ptime_us);

} // namespace kestrova
