/*
 * Supplies the parser with what it must know about two families of encodings, as two tables of
 * hooks. The encoding name of an a=rtpmap sets the subtype of its format, and the later hooks
 * build on that: an a=fmtp is read according to the subtype and fails if there is none yet. When
 * all lines are read, validation refuses a text in which a format has no subtype, which lets a
 * caller try the other profile. The hooks keep no state; results go into the block and its
 * attributes.
 */
#include "sdp/profiles.h"

#include "sdp/attributes.h"
#include "sdp/fmtp_sets.h"
#include "sdp/frame_rate.h"

#include <algorithm>

namespace kestrova {
namespace {

using subtype = sdp_format_subtype;

/// Compressed video formats with an RTP payload format. They match by prefix.
constexpr std::string_view st2110_22_encodings[] = {
    "MPA",       "mpa-robust", "BMPEG", "BT656",   "DV",      "H263", "H263-1998", "H263-2000",
    "H264-RCDO", "MP1S",       "MP2P",  "MP4V-ES", "pointer", "vc1",  "vc2",       "jxsv",
};

// One unknown format among several is enough to refuse the block. A block that the parser skipped
// has no subtype either, so it counts as unknown.
bool all_formats_recognised(const sdp_media& media)
{
    return std::none_of(media.formats.begin(), media.formats.end(),
                        [](const sdp_format& format) { return format.subtype == subtype::none; });
}

// The media type decides which names are considered: "raw" under audio is unknown, as is "L24"
// under video.
subtype smpte2110_subtype(sdp_media_type type, std::string_view name)
{
    if (type == sdp_media_type::audio) {
        if (name.starts_with("L16") || name.starts_with("L24"))
            return subtype::linear_pcm;
        if (name.starts_with("AM824"))
            return subtype::am824;
    } else if (type == sdp_media_type::video) {
        if (name == "raw")
            return subtype::st2110_20;
        if (name == "smpte291")
            return subtype::st2110_40;
        // The name must begin with a whole entry. "H263-3000" matches through "H263", but a plain
        // "H264" matches nothing, as "H264-RCDO" is longer.
        for (const std::string_view encoding : st2110_22_encodings)
            if (name.starts_with(encoding))
                return subtype::st2110_22;
    }
    return subtype::none;
}

/// The 24 of "L24".
sdp_parse_result parse_bit_depth(std::string_view name, sdp_rtpmap_value& value)
{
    uint32_t depth = 0;
    // sdp_parse_uint answers true on failure. Dropping the first character is valid because the
    // name was already found to start with "L16" or "L24".
    if (sdp_parse_uint(depth, name.substr(1)))
        return sdp_print_error("invalid bit-depth '{}': expected L<int>", name);
    if (depth == 0)
        return sdp_print_error("invalid bit-depth: 0");
    // Stored as a number, not as text: the extraction takes a number for the depth and assumes 32
    // for text.
    value = static_cast<int32_t>(depth);
    return SDP_PARSE_OK;
}

sdp_parse_result parse_channel_count(std::string_view text, sdp_rtpmap_value& value)
{
    // The count may be left out: "L24/48000" means 1 channel and "L24/48000/8" means 8. An
    // explicit 0 is refused.
    uint32_t channels = 1;
    if (!text.empty() && sdp_parse_uint(channels, text))
        return sdp_print_error("invalid num-channels '{}': expected <int>", text);
    if (channels == 0)
        return sdp_print_error("invalid num-channels: 0");
    value = static_cast<int32_t>(channels);
    return SDP_PARSE_OK;
}

sdp_parse_result smpte2110_parse_encoding_name(sdp_media& media, sdp_rtpmap& rtpmap, std::string_view name)
{
    const subtype found = smpte2110_subtype(media.type, name);
    // Returned before anything is changed, so the block is as it was when the parser learns that
    // the name belongs to another family.
    if (found == subtype::none)
        return SDP_PARSE_NOT_HANDLED;

    media.formats[rtpmap.format].subtype = found;
    // Ancillary data is announced under m=video. The type is corrected only after the lookup,
    // which knows "smpte291" under video alone.
    if (found == subtype::st2110_40)
        media.type = sdp_media_type::data;
    if (found == subtype::linear_pcm)
        return parse_bit_depth(name, rtpmap.encoding_name);
    // AM824 takes this path as well, and the text is what later sets it apart from linear PCM.
    rtpmap.encoding_name = std::string{name};
    return SDP_PARSE_OK;
}

sdp_parse_result smpte2110_parse_encoding_params(sdp_media& media, sdp_rtpmap& rtpmap, std::string_view text)
{
    // Only audio has a channel count here; other types keep the text unread.
    if (media.type == sdp_media_type::audio)
        return parse_channel_count(text, rtpmap.encoding_parameters);
    rtpmap.encoding_parameters = std::string{text};
    return SDP_PARSE_OK;
}

sdp_parse_result smpte2110_parse_fmtp(sdp_media& media, sdp_fmtp& fmtp, std::string_view text)
{
    // Depends on the a=rtpmap of the same format having been read, so it must come first in the
    // text.
    switch (media.formats[fmtp.format].subtype) {
    case subtype::none:
        return sdp_print_error("Media sub type unknown when parsing fmtp attributes");
    case subtype::st2110_20:
        return st2110_20_parse_fmtp(fmtp.parameters, text);
    case subtype::st2110_22:
        return st2110_22_parse_fmtp(fmtp.parameters, text);
    case subtype::linear_pcm:
    case subtype::am824:
        return st2110_30_parse_fmtp(fmtp.parameters, text);
    case subtype::st2110_40:
        return st2110_40_parse_fmtp(fmtp.parameters, text);
    // Reached by the ST 2022 subtypes, which this profile does not assign.
    default:
        fmtp.parameters = std::string{text};
        return SDP_PARSE_OK;
    }
}

// Only video needs an a=fmtp. An audio format without a=ptime passes validation, and its absence
// is logged during extraction.
sdp_attr_mask smpte2110_required_kinds(subtype format)
{
    return format == subtype::st2110_20 || format == subtype::st2110_22 ? sdp_attr_bit(sdp_attr_type::fmtp)
                                                                        : 0;
}

// Compares the first a=framerate with the first a=fmtp of the block. If either is absent, the
// a=fmtp is no video record, or its rate has a numerator of 0, there is nothing to contradict and
// the answer is true.
bool frame_rates_agree(const sdp_media& media)
{
    const auto* framerate = media.first<sdp_framerate>();
    const auto* fmtp = media.first<sdp_fmtp>();
    const auto* video = fmtp ? std::get_if<sdp_fmt_video>(&fmtp->parameters) : nullptr;
    if (!framerate || !video || video->exact_frame_rate.numerator == 0)
        return true;
    return sdp_frame_rate::from_decimal(framerate->value) ==
           sdp_frame_rate::from_exact(video->exact_frame_rate);
}

sdp_parse_result smpte2110_validate_media(const sdp_media& media)
{
    // Comes before the stricter checks, so a text of another family is answered with SKIP and
    // prints no error about attributes.
    if (!all_formats_recognised(media))
        return SDP_PARSE_SKIP;
    if (!sdp_validate_required_attributes(media, smpte2110_required_kinds))
        return SDP_PARSE_ERROR;
    if (!frame_rates_agree(media))
        return sdp_print_error("inconsistent a=framerate and a=fmtp exactframerate= parameter");
    return SDP_PARSE_OK;
}

sdp_parse_result smpte2022_parse_encoding_name(sdp_media& media, sdp_rtpmap& rtpmap, std::string_view name)
{
    // The name must match exactly, unlike the prefix matches of the other profile.
    if (media.type != sdp_media_type::video || name != "SMPTE2022-6")
        return SDP_PARSE_NOT_HANDLED;
    media.formats[rtpmap.format].subtype = subtype::st2022_6;
    rtpmap.encoding_name = std::string{name};
    return SDP_PARSE_OK;
}

/// ST 2022-8 has no encoding name of its own: it is ST 2022-6 with timing parameters.
sdp_parse_result smpte2022_parse_fmtp(sdp_media& media, sdp_fmtp& fmtp, std::string_view text)
{
    sdp_format& format = media.formats[fmtp.format];
    // The subtype is still none until the a=rtpmap was read. Without this check, a format of
    // unknown encoding would become ST 2022-8 below.
    if (format.subtype == subtype::none)
        return sdp_print_error("a=rtpmap must appear before a=fmtp in the SDP");
    format.subtype = subtype::st2022_8;
    return st2022_8_parse_fmtp(fmtp.parameters, text);
}

// Nothing is required beyond a known encoding: a missing a=fmtp simply leaves the format at ST
// 2022-6.
sdp_parse_result smpte2022_validate_media(const sdp_media& media)
{
    return all_formats_recognised(media) ? SDP_PARSE_OK : SDP_PARSE_SKIP;
}

} // namespace

const sdp_specific sdp_smpte2110{
    .name = "smpte2110",
    .parse_fmtp = smpte2110_parse_fmtp,
    .parse_encoding_name = smpte2110_parse_encoding_name,
    .parse_encoding_params = smpte2110_parse_encoding_params,
    .validate_media = smpte2110_validate_media,
};

// There is no hook for encoding parameters, so these stay plain text.
const sdp_specific sdp_smpte2022{
    .name = "smpte2022",
    .parse_fmtp = smpte2022_parse_fmtp,
    .parse_encoding_name = smpte2022_parse_encoding_name,
    .validate_media = smpte2022_validate_media,
};

} // namespace kestrova
