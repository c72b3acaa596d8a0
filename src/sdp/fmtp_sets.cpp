/*
 * Turns the parameter text of an fmtp line into the record of one stream family and checks that
 * the parameters agree. Each entry point emplaces a fresh record, then builds a local table whose
 * rows bind a key to a reader and to the field it fills. sdp_parse_fmtp_params cuts the text at
 * semicolons, hands each token to the row that claims it, and then looks for required rows whose
 * count stayed at zero. Checks between fields come last, since parameters may arrive in any order.
 * A failed call leaves the partly filled record in the value.
 */
#include "sdp/fmtp_sets.h"

#include "sdp/fmtp_values.h"
#include "sdp/text.h"

#include <functional>
#include <span>

namespace kestrova {
namespace {

using namespace fmtp;

using token_reader = std::function<sdp_parse_result(std::string_view token)>;

constexpr bool required = true;
// A count reaches this only after 4294967295 tokens, so such a row is in practice never full.
constexpr uint32_t unlimited = UINT32_MAX;

// One row of a family's table. The count changes during parsing, so a table serves a single line
// and has to be built anew for the next.
struct sdp_fmtp_param {
    std::string_view key; ///< In lower case. It claims every token that begins with it, in any case.
    token_reader parse;
    bool is_required = false;
    // A repeated key is refused unless the row raises this.
    uint32_t max_count = 1;
    // Goes up only after a successful read, so zero at the end means that the parameter was
    // absent.
    uint32_t count = 0;
};

// Hides the type of the field, so that readers of different types fit into one table. The lambda
// keeps a reference, so the field must outlive the row. T is deduced from both arguments, so a
// reader that does not match its field fails to compile.
template <typename T>
token_reader into(T& field, sdp_parse_result (*parse)(std::string_view, T&))
{
    return [&field, parse](std::string_view token) { return parse(token, field); };
}

sdp_parse_result refuse_unknown_key(std::string_view token)
{
    return sdp_print_error("unknown attribute: {}", token);
}

// The count is checked before the read, so a surplus token cannot overwrite the stored value: with
// max_count 1, a second "width=" finds count 1 and is refused.
sdp_parse_result parse_known_key(std::string_view token, sdp_fmtp_param& row)
{
    if (row.count == row.max_count)
        return sdp_print_error("multiple attribute signaling: {} ({} allowed)", row.key, row.max_count);
    if (row.parse(token))
        return sdp_print_error("failed to parse parameter {}", row.key);
    ++row.count;
    return SDP_PARSE_OK;
}

// Updates the counts of the table in place. The first token that fails ends the parse, and the
// search for missing keys runs only after the loop has ended without a failure.
sdp_parse_result sdp_parse_fmtp_params(std::string_view text, std::span<sdp_fmtp_param> table,
                                       const token_reader& parse_unknown_key = refuse_unknown_key)
{
    for (;;) {
        const std::string_view token = sdp_skip_leading(sdp_take_token(text, ';'), " \t");
        if (token.empty())
            break;
        // The first row in table order wins, so a key that is the beginning of another key would
        // have to stand after it. "tsmode=SAMP" passes over "tp" and stops at "tsmode".
        const auto row = std::find_if(table.begin(), table.end(), [&](const sdp_fmtp_param& candidate) {
            return sdp_starts_with_any_case(token, candidate.key);
        });
        if (const auto result = row == table.end() ? parse_unknown_key(token) : parse_known_key(token, *row))
            return result;
    }

    for (const sdp_fmtp_param& row : table)
        if (row.is_required && row.count == 0)
            return sdp_print_error("missing required parameter: {}", row.key);
    return SDP_PARSE_OK;
}

sdp_parse_result st2110_22_collect_extra(std::string_view token, std::vector<sdp_extra_param>& extra_params)
{
    // The first equals sign splits the token: "a=b=c" gives the name "a" and the value "b=c".
    // Without one, npos makes substr take the whole token as the name, and the value stays as
    // constructed.
    const size_t equals = token.find('=');
    extra_params.push_back({std::string{token.substr(0, equals)}});
    if (equals != token.npos)
        extra_params.back().value = token.substr(equals + 1);
    return SDP_PARSE_OK;
}

enum class video_coding { uncompressed, compressed };

// Shared by both video families. Width, height and tp are required in either case, while the rows
// marked when_uncompressed become optional for compressed video.
sdp_parse_result st2110_2x_parse_fmtp(sdp_fmt_video& video, std::string_view text, video_coding coding)
{
    const bool when_uncompressed = coding == video_coding::uncompressed;
    // The flags are kept in locals because scan depends on both, and they can come in either
    // order.
    bool interlace = false;
    bool segmented = false;
    sdp_fmtp_param table[] = {
        {"sampling", into(video.sampling, parse_sampling), when_uncompressed},
        {"depth", into(video.depth, parse_depth), when_uncompressed},
        {"width", into(video.width, parse_width), required},
        {"height", into(video.height, parse_height), required},
        {"exactframerate", into(video.exact_frame_rate, parse_exact_frame_rate), when_uncompressed},
        {"colorimetry", into(video.colorimetry, parse_colorimetry), when_uncompressed},
        {"pm", into(video.packing_mode, parse_packing_mode), when_uncompressed},
        {"tp", into(video.tp, parse_st2110_tp), required},
        {"ssn", into(video.ssn, parse_ssn), when_uncompressed},
        {"interlace", into(interlace, parse_interlace)},
        {"segmented", into(segmented, parse_segmented)},
        {"tcs", into(video.tcs, parse_tcs)},
        {"range", into(video.range, parse_range)},
        {"par", into(video.pixel_aspect_ratio, parse_aspect_ratio)},
        {"troff", into(video.troff, parse_troff)},
        {"cmax", into(video.cmax, parse_cmax)},
        {"maxudp", into(video.max_udp, parse_max_udp)},
        {"tsmode", into(video.ts_mode, parse_ts_mode)},
        {"tsdelay", into(video.ts_delay, parse_ts_delay)},
    };
    // Every codec brings parameters of its own.
    const token_reader parse_unknown_key = coding == video_coding::compressed
                                               ? into(video.extra_params, st2110_22_collect_extra)
                                               : refuse_unknown_key;

    if (sdp_parse_fmtp_params(text, table, parse_unknown_key))
        return sdp_print_error("failed to parse one or more parameters");
    if (segmented && !interlace)
        return sdp_print_error("cannot signal 'segmented' without 'interlace'");
    // Without interlace, scan keeps the value that the new record started with.
    if (interlace)
        video.scan = segmented ? sdp_scan_type::segmented : sdp_scan_type::interlaced;
    return SDP_PARSE_OK;
}

} // namespace

sdp_parse_result st2110_20_parse_fmtp(sdp_fmtp_value& value, std::string_view text)
{
    auto& video = value.emplace<sdp_fmt_video>();
    if (st2110_2x_parse_fmtp(video, text, video_coding::uncompressed))
        return SDP_PARSE_ERROR;

    // parse_ssn takes the editions of several families, so each caller narrows them to its own.
    if (video.ssn != sdp_ssn::ST2110_20_2017 && video.ssn != sdp_ssn::ST2110_20_2021)
        return sdp_print_error("ST2110-20: invalid SSN= format parameter");
    const bool needs_2021 = video.colorimetry == sdp_colorimetry::ALPHA || video.tcs == sdp_tcs::ST2115LOGS3;
    // The comparison works in both directions: ALPHA with the 2017 edition fails, and so does
    // BT709 with SDR under the 2021 edition.
    if (needs_2021 != (video.ssn == sdp_ssn::ST2110_20_2021))
        return sdp_print_error(
            "ST2110-20:2021 must be signaled only ifthe colorimetry value is ALPHA or the TCS "
            "value is ST2115LOGS3");
    return SDP_PARSE_OK;
}

sdp_parse_result st2110_22_parse_fmtp(sdp_fmtp_value& value, std::string_view text)
{
    auto& video = value.emplace<sdp_fmt_video>();
    if (st2110_2x_parse_fmtp(video, text, video_coding::compressed))
        return SDP_PARSE_ERROR;

    // SSN is optional here, so none passes as well.
    if (video.ssn != sdp_ssn::none && video.ssn != sdp_ssn::ST2110_22_2019 &&
        video.ssn != sdp_ssn::ST2110_22_2022)
        return sdp_print_error("ST2110-22: invalid SSN= format parameter");
    return SDP_PARSE_OK;
}

sdp_parse_result st2110_30_parse_fmtp(sdp_fmtp_value& value, std::string_view text)
{
    auto& audio = value.emplace<sdp_fmt_audio>();
    sdp_fmtp_param table[] = {
        {"channel-order", into(audio.channel_order, parse_channel_order)},
        {"maxudp", into(audio.max_udp, parse_max_udp)},
        {"tsmode", into(audio.ts_mode, parse_ts_mode)},
        {"tsdelay", into(audio.ts_delay, parse_ts_delay)},
    };
    if (sdp_parse_fmtp_params(text, table))
        return sdp_print_error("failed to parse smpte2110-30 fmtp params");
    return SDP_PARSE_OK;
}

sdp_parse_result st2110_40_parse_fmtp(sdp_fmtp_value& value, std::string_view text)
{
    auto& anc = value.emplace<sdp_fmt_anc>();
    // did_sdid may repeat because its reader appends to a vector; the other rows take one token
    // each.
    sdp_fmtp_param table[] = {
        {"ssn", into(anc.ssn, parse_ssn)},
        {"exactframerate", into(anc.exact_frame_rate, parse_exact_frame_rate)},
        {"troff", into(anc.troff, parse_troff)},
        {"tm", into(anc.tm, parse_tm)},
        {.key = "did_sdid", .parse = into(anc.did_sdids, parse_did_sdid), .max_count = unlimited},
        {"vpid_code", into(anc.vpid_code, parse_vpid_code)},
        {"maxudp", into(anc.max_udp, parse_max_udp)},
        {"tsmode", into(anc.ts_mode, parse_ts_mode)},
        {"tsdelay", into(anc.ts_delay, parse_ts_delay)},
    };
    if (sdp_parse_fmtp_params(text, table))
        return sdp_print_error("failed to parse smpte2110-40 fmtp params");

    const bool has_ssn = anc.ssn != sdp_ssn::none;
    // A numerator of zero counts as no frame rate, just as a troff of zero counts as no TROFF
    // below.
    const bool has_frame_rate = anc.exact_frame_rate.numerator != 0;
    if (anc.tm != sdp_tm::none && anc.ssn != sdp_ssn::ST2110_40_2021)
        return sdp_print_error("ST2110-40: if TM= is signaled SSN value must be ST2110-40:2021");
    if (has_ssn && anc.ssn != sdp_ssn::ST2110_40_2018 && anc.ssn != sdp_ssn::ST2110_40_2021)
        return sdp_print_error("ST2110-40: invalid SSN= format parameter");
    // A line with only did_sdid entries may do without SSN. A frame rate or a nonzero troff needs
    // one, and an SSN in turn needs a frame rate.
    if (!has_ssn && (has_frame_rate || anc.troff != 0))
        return sdp_print_error("ST2110-40: SSN= is required");
    if (has_ssn && !has_frame_rate)
        return sdp_print_error("ST2110-40: exactframerate= is required");
    return SDP_PARSE_OK;
}

sdp_parse_result st2022_8_parse_fmtp(sdp_fmtp_value& value, std::string_view text)
{
    auto& timing = value.emplace<sdp_fmt_2022>();
    sdp_fmtp_param table[] = {
        {"tp", into(timing.tp, parse_st2022_tp), required},
        {"troff", into(timing.troff, parse_troff)},
    };
    if (sdp_parse_fmtp_params(text, table))
        return sdp_print_error("failed to parse TP= parameter");
    return SDP_PARSE_OK;
}

} // namespace kestrova
