#include "tx/pacing.h"

#include "core/log.h"
#include "core/options.h"
#include "util/saturate.h"

#include <algorithm>
#include <optional>

namespace kestrova {
namespace {

/// ST 2110-21 allows a sender bursts of CMAX = max(least, packets per second / divisor).
struct SenderType {
    uint32_t least_cmax;
    double divisor;
};

std::optional<SenderType> sender_type(sdp_tp tp)
{
    switch (tp) {
    case sdp_tp::TPN:
    case sdp_tp::TPNL:
        return SenderType{4, 43200};
    case sdp_tp::TPW:
        return SenderType{16, 21600};
    default:
        return std::nullopt;
    }
}

/// R_ACTIVE of ST 2110-21: active lines over all lines.
double gapped_active_ratio(const PacingRequest& request)
{
    if (request.progressive || request.height >= 1080)
        return 1080.0 / 1125;
    return request.height >= 576 ? 576.0 / 625 : 487.0 / 525;
}

double video_packets_per_second(const PacingRequest& request)
{
    return request.packets_per_frame * request.frame_rate;
}

double frame_period(const PacingRequest& request)
{
    return ns_per_second / request.frame_rate;
}

/// Streams that send fields are kept apart from those that send frames of the same period.
double scanned_group_key(const PacingRequest& request)
{
    constexpr double field_mark = 100'000;
    return frame_period(request) + (request.progressive ? 0 : field_mark);
}

Pacing video_pacing(const PacingRequest& request, double active_ratio, double group_key)
{
    const double packets_per_second = video_packets_per_second(request);
    return {.packets_per_second = packets_per_second,
            .time_per_packet = active_ratio / packets_per_second,
            .active_ratio = active_ratio,
            .group_key = group_key};
}

/// Bursts stay within CMAX / `margin`, which leaves the rest to the adapter's own jitter.
kvx_status_t choose_uncompressed_burst(const PacingRequest& request, uint32_t margin, Pacing& pacing)
{
    const std::optional<SenderType> sender = sender_type(request.tp);
    if (!sender) {
        KV_LOG_AS(setup_log_name, error, "unspecified tp kind");
        return KVX_ERR_PARAM_1;
    }
    const auto by_rate =
        saturate<uint32_t>(pacing.packets_per_second / (pacing.active_ratio * sender->divisor));
    const uint32_t limit = std::max(sender->least_cmax, by_rate) / margin;
    const bool granted = request.requested_burst != 0 && request.requested_burst <= limit;
    pacing.packets_per_burst = granted ? request.requested_burst : std::max(limit - 1, 1u);
    return KVX_OK;
}

uint32_t compressed_cmax(const PacingRequest& request, SenderType sender)
{
    const auto by_rate = saturate<uint32_t>(video_packets_per_second(request) * (1 / sender.divisor));
    const uint32_t requested = request.requested_burst;
    if (requested == 0)
        return by_rate;
    if (requested < sender.least_cmax) {
        KV_LOG_AS(setup_log_name, warning,
                  "cmax value requested by user: {} is less than the allowed limit: {}", requested,
                  sender.least_cmax);
        return by_rate;
    }
    if (const uint32_t limit = std::max(by_rate, sender.least_cmax); requested > limit) {
        KV_LOG_AS(setup_log_name, warning,
                  "cmax value requested by user: {} is greater than the allowed limit: {}", requested, limit);
        return by_rate;
    }
    return requested;
}

kvx_status_t pace_st2110_20(const PacingRequest& request, Pacing& pacing)
{
    KV_LOG_AS(setup_log_name, info, "Detected ST2110-20 video stream");
    if (request.tp != sdp_tp::TPN) {
        KV_LOG_AS(setup_log_name, error, "For ST2110-20 streams only TP=2110TPN is supported");
        return KVX_ERR_PARAM_1;
    }
    pacing = video_pacing(request, gapped_active_ratio(request), scanned_group_key(request));
    const bool whole_cmax = request.real_time_clock && request.height >= 2160;
    return choose_uncompressed_burst(request, whole_cmax ? 1 : 2, pacing);
}

kvx_status_t pace_st2110_22(const PacingRequest& request, Pacing& pacing)
{
    KV_LOG_AS(setup_log_name, info, "Detected 2110_22 video stream");
    const std::optional<SenderType> sender = sender_type(request.tp);
    if (!sender) {
        KV_LOG_AS(setup_log_name, error, "Invalid TP mode found {}", static_cast<int>(request.tp));
        return KVX_ERR_PARAM_1;
    }
    // The gap between frames is the time of one packet.
    const double packets_per_second = video_packets_per_second(request);
    const double active_ratio = (packets_per_second - request.frame_rate) / packets_per_second;
    pacing = video_pacing(request, active_ratio, scanned_group_key(request));

    const uint32_t below_cmax = std::max(sender->least_cmax, compressed_cmax(request, *sender)) - 1;
    pacing.packets_per_burst = std::max(below_cmax / 2 - 1, 1u);
    return KVX_OK;
}

kvx_status_t pace_st2022_6(const PacingRequest& request, Pacing& pacing)
{
    KV_LOG_AS(setup_log_name, info, "Detected 2022_06 video stream");
    pacing = video_pacing(request, request.st2022_6_adjustment, frame_period(request));
    return KVX_OK;
}

kvx_status_t pace_st2022_8(const PacingRequest& request, Pacing& pacing)
{
    KV_LOG_AS(setup_log_name, info, "Detected ST2022-08 video stream");
    if (!request.real_time_clock) {
        KV_LOG_AS(setup_log_name, error, "ST2022-08 video streams are supported only with RTC");
        return KVX_ERR_NOT_SUPPORTED;
    }
    pacing = video_pacing(request, 1.0, frame_period(request));
    return choose_uncompressed_burst(request, 2, pacing);
}

kvx_status_t pace_audio(const PacingRequest& request, Pacing& pacing)
{
    const uint32_t ptime_us = request.ptime_us;
    KV_LOG_AS(setup_log_name, info, "Detected Audio stream with ptime {}", ptime_us);
    if (ptime_us != 125 && ptime_us != 250 && ptime_us != 1000)
        KV_LOG_AS(setup_log_name, warning,
                  "ptime {} is currently not supported, accuracy cannot be guaranteed", ptime_us);
    pacing = {.packets_per_second = 1e6 / ptime_us,
              .time_per_packet = ptime_us * 1e-6,
              .rate_factor = 3.0,
              .group_key = ptime_us * 1e6};
    return KVX_OK;
}

kvx_status_t pace_ancillary(const PacingRequest& request, Pacing& pacing)
{
    KV_LOG_AS(setup_log_name, info, "Detected ancillary stream");
    pacing = {.time_per_packet = 1.0 / request.clock_rate};
    return KVX_OK;
}

} // namespace

StreamTiming Pacing::timing(uint32_t packet_size) const
{
    return {.packets_per_second = packets_per_second,
            .rate_factor = rate_factor,
            .inter_burst_gap = packets_per_burst * time_per_packet * ns_per_second,
            .active_ratio = active_ratio,
            .packets_per_burst = packets_per_burst,
            .packet_size = packet_size};
}

kvx_status_t derive_pacing(const PacingRequest& request, Pacing& pacing)
{
    switch (request.type) {
    case SdpStreamType::ST2110_20:
        return pace_st2110_20(request, pacing);
    case SdpStreamType::ST2110_22:
        return pace_st2110_22(request, pacing);
    case SdpStreamType::ST2022_6:
        return pace_st2022_6(request, pacing);
    case SdpStreamType::ST2022_8:
        return pace_st2022_8(request, pacing);
    case SdpStreamType::ST2110_30_31:
        return pace_audio(request, pacing);
    case SdpStreamType::ST2110_40:
        return pace_ancillary(request, pacing);
    default:
        KV_LOG_AS(setup_log_name, error, "unknown media type {}", static_cast<int>(request.type));
        return KVX_ERR_NOT_SUPPORTED;
    }
}

uint32_t fix_interval_frames(uint64_t pace_interval_us, double frame_rate)
{
    const double interval_ns = static_cast<double>(pace_interval_us) * 1000;
    if (const auto frames = saturate<uint32_t>(interval_ns * frame_rate * 1e-9); frames != 0)
        return frames;
    KV_LOG_AS(setup_log_name, warning, "user gave invalid value for {} using default {}",
              "KESTROVA_VIDEO_PACE_INTERVAL", StartupOptions{}.video_pace_interval);
    return std::max(saturate<uint32_t>(frame_rate), 1u);
}

double dummies_per_gap(double active_ratio, double frame_rate, bool progressive, double inter_packet_gap_ns)
{
    const double field_period = ns_per_second / frame_rate / (progressive ? 1 : 2);
    const double dummies = (1 - active_ratio) * field_period / inter_packet_gap_ns;
    return dummies > 0 ? dummies : 0;
}

uint64_t audio_packet_size(const SdpStreamParams& stream, uint32_t ptime_us)
{
    constexpr uint64_t rtp_header_size = 12;
    const auto samples = saturate<uint64_t>(static_cast<double>(stream.clock_rate) * ptime_us * 1e-6);
    const uint64_t bits =
        samples * static_cast<uint32_t>(stream.channels) * static_cast<uint32_t>(stream.bit_depth);
    return bits / 8 + rtp_header_size;
}

} // namespace kestrova
