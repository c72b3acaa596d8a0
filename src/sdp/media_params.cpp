/*
 * Copies what one parsed media block says about its first payload format into flat stream
 * parameters. The subtype of that format picks an extractor, which walks the block's attributes in
 * their stored order and passes over those that belong to other formats. A later attribute
 * overwrites what an earlier one set, except for frame rates, where the first that is not 0 stays.
 * Attributes that are missing are logged without changing the result, so only an unknown subtype
 * makes the extraction fail.
 */
#include "sdp/media_params.h"

#include "core/log.h"
#include "sdp/frame_rate.h"
#include "sdp/packing.h"

namespace kestrova {
namespace {

// An index into the block's formats, not a payload type: after "RTP/AVP 96 97" it stands for the
// format with payload type 96.
constexpr size_t first_format = 0;
// Used when the encoding name was kept as text. Linear PCM carries its depth as a number instead.
constexpr int32_t am824_bit_depth = 32;

/// Null unless the attribute is of this type, and of the whole block or its first format.
template <typename Attribute>
const Attribute* own(const sdp_attr& attribute)
{
    // An attribute without a format belongs to the whole block; the fallback lets it pass the same
    // test as one of the first format.
    const bool applies = sdp_attr_format(attribute).value_or(first_format) == first_format;
    return applies ? std::get_if<Attribute>(&attribute) : nullptr;
}

/// Null unless the attribute is an a=fmtp of the first format that was read as this record.
template <typename Record>
const Record* own_fmtp(const sdp_attr& attribute)
{
    // Both steps can give null: the a=fmtp may be of another format, or its parameters may be held
    // as plain text or as another record.
    const auto* fmtp = own<sdp_fmtp>(attribute);
    return fmtp ? std::get_if<Record>(&fmtp->parameters) : nullptr;
}

// T is deduced from `otherwise`, so the default also chooses what is looked for: std::string{}
// asks for text, 1 for a number. A value of another type is not converted, it yields the default.
template <typename T>
T value_or(const sdp_rtpmap_value& value, const T& otherwise)
{
    const T* held = std::get_if<T>(&value);
    return held ? *held : otherwise;
}

/// The first line that gives a frame rate wins.
void offer_frame_rate(sdp_frame_rate rate, double& fps, bool& is_integer)
{
    // An fps of 0 stands for "not given yet". After a rate of 50, a later 25 changes nothing,
    // while a rate of 0 leaves the place open for a later line.
    if (fps == 0 && rate.fps != 0) {
        fps = rate.fps;
        is_integer = rate.is_integer;
    }
}

void check_required_attributes(const char* name, const sdp_media& media, sdp_attr_mask required)
{
    // Keeps the bits that are required but not present for the first format; 0 means that nothing
    // is missing.
    const sdp_attr_mask missing = required & ~sdp_attr_types_by_format(media)[first_format];
    if (missing == 0)
        return;
    KV_LOG(error, "{} is missing some required attributes:", name);
    for (const sdp_attr_type type : sdp_attr_types_in(missing))
        KV_LOG(error, "   ({:02}) {}", static_cast<int>(type), sdp_attr_type_name(type));
}

void take_video_format(const sdp_fmt_video& video, SdpStreamParams& stream)
{
    // Without packet information both numbers become 0, as they are for general packing, and the
    // bit rate then comes to 0 too.
    const sdp_packet_info packets = extract_packet_info(video).value_or(sdp_packet_info{});
    stream.packets_per_frame = packets.packets_per_frame;
    stream.packet_size = packets.packet_size;
    stream.colorimetry = video.colorimetry;
    stream.width = video.width;
    stream.height = video.height;
    stream.packing_mode = video.packing_mode;
    // Offered rather than assigned, so an a=framerate line that came before this a=fmtp keeps its
    // rate.
    offer_frame_rate(sdp_frame_rate::from_exact(video.exact_frame_rate), stream.fps, stream.fps_is_integer);
    stream.tp = video.tp;
    stream.scan_type = video.scan;
    stream.max_udp = video.max_udp;
    stream.ts_mode = video.ts_mode;
    stream.ts_delay = video.ts_delay;
    stream.troff = video.troff;
    stream.cmax = video.cmax;
    // Appends, so parameters that are already in the list stay.
    stream.extra_params.insert(stream.extra_params.end(), video.extra_params.begin(),
                               video.extra_params.end());
}

// Serves both video subtypes; `name` is used only in the log.
void extract_2110_2x_params(SdpStreamType type, const char* name, const sdp_media& media,
                            SdpStreamParams& stream)
{
    stream.stream_type = type;
    for (const sdp_attr& attribute : media.attributes) {
        if (const auto* rtpmap = own<sdp_rtpmap>(attribute)) {
            stream.encoding_name = value_or(rtpmap->encoding_name, std::string{});
            stream.clock_rate = rtpmap->clock_rate;
        } else if (const auto* video = own_fmtp<sdp_fmt_video>(attribute)) {
            take_video_format(*video, stream);
        } else if (const auto* framerate = own<sdp_framerate>(attribute)) {
            offer_frame_rate(sdp_frame_rate::from_decimal(framerate->value), stream.fps,
                             stream.fps_is_integer);
        }
    }
    // Can be judged only after the loop, as either of two attributes may supply the rate. The
    // early return leaves the bit rate as it was and skips the check for required attributes, yet
    // the caller still reports success.
    if (stream.fps == 0) {
        KV_LOG(error, "frames per second not provided");
        return;
    }
    // The cast makes the whole product floating point. With 4115 packets of 1322 octets at 50
    // frames per second the result is 2176012000 bits per second, more than an int32_t holds.
    // Headers are counted, as the packet size includes them.
    const double bytes_per_frame = static_cast<double>(stream.packets_per_frame) * stream.packet_size;
    stream.bit_rate = bytes_per_frame * stream.fps * 8;
    check_required_attributes(name, media, sdp_attr_bit(sdp_attr_type::fmtp));
}

void extract_audio_params(const sdp_media& media, SdpStreamParams& stream)
{
    stream.stream_type = SdpStreamType::ST2110_30_31;
    for (const sdp_attr& attribute : media.attributes) {
        if (const auto* rtpmap = own<sdp_rtpmap>(attribute)) {
            stream.clock_rate = rtpmap->clock_rate;
            // "L24" was stored as the number 24 and gives 24; "AM824" was stored as text and gives
            // 32.
            stream.bit_depth = value_or(rtpmap->encoding_name, am824_bit_depth);
            stream.channels = value_or(rtpmap->encoding_parameters, 1);
        } else if (const auto* ptime = own<sdp_ptime>(attribute)) {
            stream.ptime = ptime->milliseconds;
        }
    }
    // A missing packet time is only logged here; the profile does not insist on it either.
    check_required_attributes("2110_30/31", media, sdp_attr_bit(sdp_attr_type::ptime));
}

// Ancillary data has frame rate fields of its own, which SdpExtractor::get_fps reads for this
// type. An a=framerate line is not consulted.
void extract_ancillary_params(const sdp_media& media, SdpStreamParams& stream)
{
    stream.stream_type = SdpStreamType::ST2110_40;
    for (const sdp_attr& attribute : media.attributes) {
        if (const auto* rtpmap = own<sdp_rtpmap>(attribute)) {
            stream.clock_rate = rtpmap->clock_rate;
        } else if (const auto* anc = own_fmtp<sdp_fmt_anc>(attribute)) {
            offer_frame_rate(sdp_frame_rate::from_exact(anc->exact_frame_rate), stream.anc_fps,
                             stream.anc_fps_is_integer);
            stream.anc_troff = anc->troff;
            stream.anc_tm = anc->tm;
        }
    }
}

// The frame rate comes from a=framerate alone, and the timing from an a=fmtp that was read as a ST
// 2022 record. The a=rtpmap is not looked at, so the clock rate stays as it was.
void extract_2022_params(SdpStreamType type, const sdp_media& media, SdpStreamParams& stream)
{
    stream.stream_type = type;
    for (const sdp_attr& attribute : media.attributes) {
        if (const auto* framerate = own<sdp_framerate>(attribute))
            offer_frame_rate(sdp_frame_rate::from_decimal(framerate->value), stream.fps,
                             stream.fps_is_integer);
        else if (const auto* timing = own_fmtp<sdp_fmt_2022>(attribute))
            stream.tp = timing->tp;
    }
    if (type == SdpStreamType::ST2022_8)
        check_required_attributes("2022_6", media, sdp_attr_bit(sdp_attr_type::fmtp));
}

} // namespace

bool extract_stream_params(const sdp_media& media, SdpStreamParams& stream)
{
    // Set before the subtype is judged, so it is filled even when the result is false.
    stream.media_block_index = media.block_index;
    // Index 0 exists because the parser fills the first format in place and appends the others.
    switch (media.formats[first_format].subtype) {
    case sdp_format_subtype::st2110_20:
        extract_2110_2x_params(SdpStreamType::ST2110_20, "2110_20", media, stream);
        return true;
    case sdp_format_subtype::st2110_22:
        extract_2110_2x_params(SdpStreamType::ST2110_22, "2110_22", media, stream);
        return true;
    case sdp_format_subtype::linear_pcm:
    case sdp_format_subtype::am824:
        extract_audio_params(media, stream);
        return true;
    case sdp_format_subtype::st2110_40:
        extract_ancillary_params(media, stream);
        return true;
    case sdp_format_subtype::st2022_6:
        extract_2022_params(SdpStreamType::ST2022_6, media, stream);
        return true;
    case sdp_format_subtype::st2022_8:
        extract_2022_params(SdpStreamType::ST2022_8, media, stream);
        return true;
    case sdp_format_subtype::none:
        break;
    }
    KV_LOG(error, "unsupported media format");
    return false;
}

} // namespace kestrova
