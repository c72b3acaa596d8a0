// Checks what the application gives for a media stream, and works out what its rings and its schedule are
// made from. Nothing here touches the adapter.
#pragma once

#include "sdp/sdp_extractor.h"
#include "statistics/stat_record.h"
#include "tx/media_schedule.h"
#include "tx/pacing.h"
#include "tx/ring_tx.h"
#include "tx/stream_footprint.h"

#include <kestrova/output_media.h>

#include <cstdint>
#include <optional>

namespace kestrova {

/// The primary or the duplicate stream.
struct StreamSetup {
    RingParams ring;
    StreamTiming timing;
    uint32_t media_block = 0;
    double group_key = 0;
};

/// What the size arrays of all memory blocks hold. A packet's size includes the application's header.
struct BufferSurvey {
    uint64_t packet_slots = 0;
    uint32_t largest_app_header = 0;
    uint32_t largest_packet = 0;
    uint32_t smallest_packet = UINT16_MAX;
    size_t smallest_packet_block = 0;
    size_t smallest_packet_slot = 0;
};

/// Each refusal is logged. The caller's records have to outlive this.
class MediaSetup {
public:
    /// Throws std::invalid_argument when the SDP is refused.
    explicit MediaSetup(const kvx_out_stream_params& params);

    /// Has to succeed before anything else is asked.
    kvx_status_t check();

    size_t stream_count() const { return static_cast<size_t>(sdp_.count()); }
    SdpStreamType type() const { return primary().stream_type; }

    /// Whether the sizes come with each chunk.
    bool dynamic() const { return dynamic_; }

    kvx_status_t plan_stream(size_t index, StreamSetup& stream) const;

    /// What the stream's memory grows with, on every path.
    StreamShape shape() const;

    /// Empty for the other kinds of stream.
    std::optional<VideoSchedule> video_schedule() const;
    std::optional<AudioSchedule> audio_schedule() const;

    double dummies_per_gap(const RateCalculator& rate) const;

    /// All but the addresses.
    DescriptionRecord description() const;

private:
    const SdpStreamParams& primary() const { return sdp_.stream(0); }
    bool is_video() const { return stream_type_to_media_type(type()) == sdp_media_type::video; }
    bool is_audio() const { return type() == SdpStreamType::ST2110_30_31; }

    kvx_status_t check_stream_count();
    kvx_status_t check_buffer();
    kvx_status_t check_qos();
    kvx_status_t choose_sizing();
    kvx_status_t count_packets();
    kvx_status_t check_duplicate();
    kvx_status_t survey_buffer();
    kvx_status_t check_frame_rate();

    PacingRequest pacing_request(const SdpStreamParams& stream) const;
    kvx_status_t check_burst(uint32_t packets_per_burst) const;
    void check_audio_packet_size(const SdpStreamParams& stream) const;

    const kvx_out_stream_params& params_;
    const SdpExtractor sdp_;
    const bool real_time_clock_;

    bool dynamic_ = false;
    uint32_t packets_per_frame_ = 0;
    uint32_t packets_per_field_ = 0;
    uint32_t ptime_us_ = 0;
    uint32_t fix_interval_frames_ = 0;
    BufferSurvey survey_;
};

} // namespace kestrova
