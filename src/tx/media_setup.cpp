#include "tx/media_setup.h"

#include "core/log.h"
#include "core/options.h"
#include "core/socket_address.h"
#include "device/device_collection.h"
#include "device/platform_services.h"
#include "device/queue_needs.h"
#include "tx/media_chunks.h"
#include "tx/ring_tx_qlam.h"
#include "util/saturate.h"

#include <algorithm>
#include <stdexcept>
#include <string>

/// Every step logs under the name of the whole set-up.
#define SETUP_LOG(level, ...) KV_LOG_AS(setup_log_name, level, __VA_ARGS__)

namespace kestrova {
namespace {

bool is_progressive(const SdpStreamParams& stream)
{
    return stream.scan_type == sdp_scan_type::progressive;
}

bool has_picture_size(SdpStreamType type)
{
    return type == SdpStreamType::ST2110_20 || type == SdpStreamType::ST2110_22;
}

bool same_format(const SdpStreamParams& one, const SdpStreamParams& other)
{
    switch (stream_type_to_media_type(one.stream_type)) {
    case sdp_media_type::video:
        return one.fps == other.fps && (!has_picture_size(one.stream_type) || one.height == other.height);
    case sdp_media_type::audio:
        return one.ptime == other.ptime && one.bit_depth == other.bit_depth && one.channels == other.channels;
    default:
        return true;
    }
}

kvx_status_t missing_size_array()
{
    SETUP_LOG(critical, "buffer_attr->mem_block_array->data_size_arr");
    return KVX_ERR_PARAM_2;
}

void survey_dynamic_block(const kvx_mem_block& block, uint64_t slots, uint16_t header_stride,
                          BufferSurvey& survey)
{
    if (header_stride == 0 || slots == 0)
        return;
    const uint16_t* const sizes = block.app_hdr_size_arr;
    const uint32_t largest = sizes ? *std::max_element(sizes, sizes + slots) : header_stride;
    survey.largest_app_header = std::max(survey.largest_app_header, largest);
}

void log_block(const kvx_mem_block& block, size_t index, uint64_t slots, uint16_t header_stride)
{
    const bool has_header_sizes = header_stride != 0 && block.app_hdr_size_arr;
    SETUP_LOG(debug, "processing block {} with {} packets", index, slots);
    SETUP_LOG(debug, "{}",
              has_header_sizes ? "processing application header" : "processing application data");
}

kvx_status_t survey_fixed_block(const kvx_mem_block& block, size_t index, uint64_t slots,
                                uint16_t header_stride, BufferSurvey& survey)
{
    if (!block.data_size_arr)
        return missing_size_array();
    const uint16_t* const header_sizes = header_stride != 0 ? block.app_hdr_size_arr : nullptr;
    log_block(block, index, slots, header_stride);

    for (size_t slot = 0; slot < slots; ++slot) {
        if (block.data_size_arr[slot] == 0) {
            if (header_sizes)
                SETUP_LOG(debug, "found 0 in data arr in block {} index {}", index, slot);
            continue;
        }
        const uint32_t header_size = header_sizes ? header_sizes[slot] : 0;
        if (header_sizes && header_size == 0) {
            SETUP_LOG(critical, "found illegal 0 in app_hdr arr in block {} index {}", index, slot);
            return KVX_ERR_PARAM_2;
        }

        const uint32_t size = header_size + block.data_size_arr[slot];
        survey.largest_app_header = std::max(survey.largest_app_header, header_size);
        survey.largest_packet = std::max(survey.largest_packet, size);
        if (size < survey.smallest_packet) {
            survey.smallest_packet = size;
            survey.smallest_packet_block = index;
            survey.smallest_packet_slot = slot;
        }
    }
    return KVX_OK;
}

bool repeats_sizes(const kvx_mem_block& block, const kvx_mem_block& before)
{
    return block.data_size_arr == before.data_size_arr && block.app_hdr_size_arr == before.app_hdr_size_arr &&
           block.chunks_num == before.chunks_num;
}

uint32_t requested_burst(uint16_t cmax)
{
    int32_t burst = 0;
    if (const std::string text = env_to_string(env::bursts); !text.empty()) {
        try {
            burst = text_to_int32(text);
        } catch (const std::logic_error& error) {
            SETUP_LOG(warning, "failed parsing data from {} using default error is {}", env::bursts,
                      error.what());
        }
    }
    if (cmax == 0)
        return static_cast<uint32_t>(std::max(burst, 0));
    if (burst > 0)
        SETUP_LOG(info, "Ignoring Bursts Env variable: {}, because of provided SDP's CMAX value: {}.", burst,
                  cmax);
    return cmax;
}

} // namespace

MediaSetup::MediaSetup(const kvx_out_stream_params& params)
    : params_{params},
      sdp_{params.sdp_chr, params.media_block_index},
      real_time_clock_{library_options().enable_ptp_hw_rt_clock}
{}

kvx_status_t MediaSetup::check()
{
    for (const auto step :
         {&MediaSetup::check_stream_count, &MediaSetup::check_buffer, &MediaSetup::check_qos,
          &MediaSetup::choose_sizing, &MediaSetup::count_packets, &MediaSetup::check_duplicate,
          &MediaSetup::survey_buffer, &MediaSetup::check_frame_rate}) {
        if (const kvx_status_t status = (this->*step)(); status != KVX_OK)
            return status;
    }
    return KVX_OK;
}

kvx_status_t MediaSetup::check_stream_count()
{
    if (stream_count() >= 1 && stream_count() <= max_streams)
        return KVX_OK;
    SETUP_LOG(error, "invalid number of streams {}", sdp_.count());
    return KVX_ERR_PARAM_3;
}

kvx_status_t MediaSetup::check_buffer()
{
    const kvx_buffer_attr* const buffer = params_.buffer_attr;
    if (!buffer)
        SETUP_LOG(critical, "buffer_attr is NULL");
    else if (!buffer->mem_block_array)
        SETUP_LOG(critical, "mem_block_array ptr is NULL");
    else if (buffer->app_hdr_stride_size == 0 && buffer->mem_block_array_len != 0 &&
             buffer->mem_block_array->app_hdr_ptr)
        SETUP_LOG(critical,
                  "app_hdr_stride_size is zero and buffer_attr->mem_block_array->app_hdr_ptr isn't NULL");
    else if (buffer->data_stride_size == 0)
        SETUP_LOG(critical, "data_stride_size can't be zero");
    else
        return KVX_OK;
    return KVX_ERR_PARAM_2;
}

kvx_status_t MediaSetup::check_qos()
{
    if (!params_.qos) {
        SETUP_LOG(critical, "qos is NULL");
        return KVX_ERR_PARAM_4;
    }
    if (params_.qos->dscp > KVX_MAX_DSCP) {
        SETUP_LOG(critical, "DSCP is out of range");
        return KVX_ERR_PARAM_3;
    }
    if (params_.qos->pcp > KVX_MAX_PCP) {
        SETUP_LOG(critical, "PCP is out of range");
        return KVX_ERR_PARAM_3;
    }
    if (params_.ecn > KVX_MAX_ECN) {
        SETUP_LOG(critical, "ECN is out of range");
        return KVX_ERR_PARAM_4;
    }
    return KVX_OK;
}

kvx_status_t MediaSetup::choose_sizing()
{
    const kvx_buffer_attr& buffer = *params_.buffer_attr;
    if (buffer.mem_block_array_len == 0 || buffer.mem_block_array->data_size_arr)
        return KVX_OK;
    if (type() != SdpStreamType::ST2110_40)
        return missing_size_array();
    dynamic_ = true;
    SETUP_LOG(debug, "initializing ancillary dynamic session");
    return KVX_OK;
}

kvx_status_t MediaSetup::count_packets()
{
    packets_per_frame_ = params_.packets_per_frame;
    if (is_audio()) {
        ptime_us_ = saturate<uint32_t>(primary().ptime * 1000);
        if (ptime_us_ == 0) {
            SETUP_LOG(error, "got bad ptime {}", primary().ptime);
            return KVX_ERR_PARAM_3;
        }
        // An audio frame is one second of packets.
        packets_per_frame_ = 1'000'000 / ptime_us_;
    } else if (type() == SdpStreamType::ST2110_40 && packets_per_frame_ == 0) {
        SETUP_LOG(debug, "setting default packets per frame for ancillary session: 1");
        packets_per_frame_ = 1;
    }

    const bool two_fields = has_picture_size(type()) && !is_progressive(primary());
    packets_per_field_ = two_fields ? packets_per_frame_ / 2 : packets_per_frame_;
    if (packets_per_field_ == 0) {
        SETUP_LOG(critical, "packets per frame / packets per frame per field is zero");
        return KVX_ERR_PARAM_4;
    }
    return KVX_OK;
}

kvx_status_t MediaSetup::check_duplicate()
{
    if (stream_count() == 1 || same_format(primary(), sdp_.stream(1)))
        return KVX_OK;
    SETUP_LOG(error, "media streams in sdp have different attributes");
    return KVX_ERR_PARAM_1;
}

kvx_status_t MediaSetup::survey_buffer()
{
    const kvx_buffer_attr& buffer = *params_.buffer_attr;
    SETUP_LOG(debug, "got {} blocks, {} stride in chunk, {} packets per frame, network_len {}",
              buffer.mem_block_array_len, buffer.chunk_size_in_strides, packets_per_field_,
              tagged_header_size);

    for (size_t index = 0; index < buffer.mem_block_array_len; ++index) {
        const kvx_mem_block& block = buffer.mem_block_array[index];
        const auto slots = saturate<uint64_t>(uint128{block.chunks_num} * buffer.chunk_size_in_strides);
        survey_.packet_slots = saturate<uint64_t>(uint128{survey_.packet_slots} + slots);
        // A block with the arrays and the length of the one before has nothing new to tell but its lines, and
        // an application that gives each frame a block of the same sizes would otherwise have them read again
        // for every frame.
        if (index != 0 && repeats_sizes(block, buffer.mem_block_array[index - 1])) {
            if (!dynamic_)
                log_block(block, index, slots, buffer.app_hdr_stride_size);
            continue;
        }
        if (dynamic_)
            survey_dynamic_block(block, slots, buffer.app_hdr_stride_size, survey_);
        else if (const kvx_status_t status =
                     survey_fixed_block(block, index, slots, buffer.app_hdr_stride_size, survey_);
                 status != KVX_OK)
            return status;
    }
    if (survey_.packet_slots == 0) {
        SETUP_LOG(error, "no strides defined! check chunks num");
        return KVX_ERR_PARAM_1;
    }
    return KVX_OK;
}

kvx_status_t MediaSetup::check_frame_rate()
{
    if (!is_video())
        return KVX_OK;
    const double frame_rate = primary().fps;
    if (frame_rate == 0) {
        SETUP_LOG(error, "Kestrova always requires the frame rate in the SDP's video media block");
        return KVX_ERR_PARAM_1;
    }
    fix_interval_frames_ = fix_interval_frames(library_options().video_pace_interval, frame_rate);
    SETUP_LOG(debug, "fix intv is every {} frames", fix_interval_frames_);
    if (!(frame_rate > 0)) {
        SETUP_LOG(error, "invalid fps in sdp");
        return KVX_ERR_PARAM_1;
    }
    return KVX_OK;
}

kvx_status_t MediaSetup::plan_stream(size_t index, StreamSetup& stream) const
{
    const SdpStreamParams& described = sdp_.stream(static_cast<int>(index));
    const std::optional<in_addr> destination = parse_ipv4(described.destination_address);
    if (described.source_address.empty() || !destination || described.port == 0) {
        SETUP_LOG(error, "bad SDP connection parameters");
        return KVX_ERR_PARAM_1;
    }
    const uint16_t header_size = network_header_size(get_vlan_by_ip(described.source_address));

    const PacingRequest request = pacing_request(described);
    // Each path has a clock rate of its own, so each is held against the application's sizes.
    if (is_audio())
        check_audio_packet_size(described);
    Pacing pacing;
    if (const kvx_status_t status = derive_pacing(request, pacing); status != KVX_OK)
        return status;
    if (const kvx_status_t status = check_burst(pacing.packets_per_burst); status != KVX_OK)
        return status;

    // The queue counts turns and not bytes. Audio, with its many dummies, is rated by the header alone.
    stream.timing = pacing.timing(header_size + (is_audio() ? 0 : survey_.smallest_packet));
    stream.group_key = pacing.group_key;
    stream.media_block = static_cast<uint32_t>(described.media_block_index);
    const bool has_source_port = params_.source_ports && index < params_.source_port_count;
    stream.ring = {.source_ip = described.source_address,
                   .source_port = has_source_port ? params_.source_ports[index] : uint16_t{0},
                   .destination = make_socket_address(*destination, described.port),
                   .qos = *params_.qos,
                   .ecn = params_.ecn,
                   .ttl = described.ttl,
                   .header_stride_count = survey_.packet_slots,
                   .max_app_header_size = survey_.largest_app_header};
    return KVX_OK;
}

StreamShape MediaSetup::shape() const
{
    const kvx_buffer_attr& buffer = *params_.buffer_attr;
    StreamShape shape{.packet_slots = survey_.packet_slots,
                      .paths = static_cast<uint32_t>(stream_count()),
                      .own_area = own_area_bytes(buffer),
                      .chunk_record = sizeof(StaticChunk) + 2 * sizeof(std::unique_ptr<Chunk>),
                      .sizes_per_slot = uint32_t{buffer.app_hdr_stride_size != 0} + uint32_t{dynamic_},
                      .path_queues = RingTXQLAM::queue_need(),
                      .running = stream_running_need()};
    for (const kvx_mem_block& block : std::span{buffer.mem_block_array, buffer.mem_block_array_len})
        shape.chunks = saturate<uint64_t>(uint128{shape.chunks} + block.chunks_num);
    // Each path's header strides follow its device's VLAN.
    for (size_t path = 0; path < stream_count(); ++path) {
        const auto device = find_device_by_ip(sdp_.stream(static_cast<int>(path)).source_address);
        const uint16_t header_size = network_header_size(device ? device->vlan_id() : 0);
        shape.header_bytes_per_slot += header_stride_size(header_size, survey_.largest_app_header);
    }
    return shape;
}

PacingRequest MediaSetup::pacing_request(const SdpStreamParams& stream) const
{
    PacingRequest request{.type = type(),
                          .real_time_clock = real_time_clock_,
                          .frame_rate = primary().fps,
                          .packets_per_frame = packets_per_frame_,
                          .height = stream.height,
                          .progressive = is_progressive(primary()),
                          .tp = primary().tp,
                          .requested_burst = requested_burst(stream.cmax),
                          .ptime_us = ptime_us_,
                          .clock_rate = stream.clock_rate};
    if (type() == SdpStreamType::ST2022_6) {
        constexpr double default_adjustment = 0.999;
        kestrova_get_user_env(env::st2022_6_adjustment, request.st2022_6_adjustment, default_adjustment);
    }
    return request;
}

/// The queue is programmed with bursts of the smallest packet, and the largest has to fit into one.
kvx_status_t MediaSetup::check_burst(uint32_t packets_per_burst) const
{
    if (type() == SdpStreamType::ST2110_22 || packets_per_burst <= 1 ||
        uint64_t{packets_per_burst} * survey_.smallest_packet >= survey_.largest_packet)
        return KVX_OK;
    SETUP_LOG(
        error,
        "Invalid packet size {}, buffer_attr->mem_block_array[{}].data_size_arr[{}]. In case burst size "
        "({}) is bigger than 1, last packet in frame MUST be zero padded",
        survey_.smallest_packet, survey_.smallest_packet_block, survey_.smallest_packet_slot,
        packets_per_burst);
    return KVX_ERR_NOT_SUPPORTED;
}

void MediaSetup::check_audio_packet_size(const SdpStreamParams& stream) const
{
    if (const uint64_t expected = audio_packet_size(stream, ptime_us_); survey_.smallest_packet != expected)
        SETUP_LOG(
            warning,
            "packet size given by user is different the one calculated from the SDP file, got size {} but "
            "calculated size {} with ptime {}",
            survey_.smallest_packet, expected, ptime_us_);
}

std::optional<VideoSchedule> MediaSetup::video_schedule() const
{
    if (!is_video())
        return std::nullopt;
    return VideoSchedule{{.packets_per_frame = packets_per_frame_,
                          .packets_per_field = packets_per_field_,
                          .frame_rate = primary().fps,
                          .fix_interval_frames = real_time_clock_ ? 0 : fix_interval_frames_,
                          .has_gaps = type() != SdpStreamType::ST2022_8}};
}

std::optional<AudioSchedule> MediaSetup::audio_schedule() const
{
    if (!is_audio())
        return std::nullopt;
    constexpr int64_t default_pace_interval_us = 1'000'000;
    int64_t pace_interval_us = 0;
    kestrova_get_user_env(env::audio_pace_interval, pace_interval_us, default_pace_interval_us);
    return AudioSchedule{uint64_t{ptime_us_} * 1000, static_cast<uint64_t>(pace_interval_us) * 1000,
                         real_time_clock_};
}

double MediaSetup::dummies_per_gap(const RateCalculator& rate) const
{
    return kestrova::dummies_per_gap(rate.timing().active_ratio, primary().fps, is_progressive(primary()),
                                     rate.inter_packet_gap());
}

DescriptionRecord MediaSetup::description() const
{
    const SdpStreamParams& stream = primary();
    DescriptionRecord record;
    record.stream_type = static_cast<uint16_t>(type());
    record.clock_rate = stream.clock_rate;
    for (int index = 0; index < sdp_.count(); ++index) {
        if (const uint16_t cmax = sdp_.stream(index).cmax; cmax != 0)
            record.cmax = cmax;
    }
    if (has_picture_size(type())) {
        record.height = stream.height;
        record.width = stream.width;
        record.scan_type = static_cast<uint16_t>(stream.scan_type);
    }
    if (is_video())
        record.frame_rate = static_cast<float>(stream.fps);
    if (is_audio()) {
        record.ptime = static_cast<float>(stream.ptime);
        record.bit_depth = static_cast<uint16_t>(stream.bit_depth);
        record.channels = static_cast<uint16_t>(stream.channels);
    }
    return record;
}

} // namespace kestrova
