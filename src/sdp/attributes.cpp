/*
 * Turns a run of a= lines into typed attributes, appended to the list of a session or of a media
 * block. A line is cut into a name, a first token and the remainder; the name picks a step from a
 * table, and the step fills one attribute. SDP_PARSE_OK is 0, so a bare test of a step's result
 * asks whether it did not succeed. The profile's hooks read encoding names and format parameters,
 * and without a hook the plain text is kept. The block's payload types must be known beforehand,
 * because rtpmap and fmtp look theirs up.
 */
#include "sdp/attributes.h"

#include "sdp/text.h"

#include <cmath>
#include <set>
#include <span>

namespace kestrova {
namespace {

/// "a=name:value rest", and where the line stands.
struct attribute_line {
    // For a=rtpmap:96 raw/90000 the value is 96 and the rest is raw/90000.
    std::string_view value;
    std::string_view rest;
    sdp_media* media; ///< Null at session level.
    const sdp_specific& profile;
};

struct attribute_row {
    std::string_view name;
    sdp_parse_result (*parse)(const attribute_line&, sdp_attr&);
};

sdp_parse_result report_no_value()
{
    return sdp_print_error("no value specified");
}

sdp_parse_result report_invalid_value(std::string_view text, const char* expected)
{
    return sdp_print_error("invalid value '{}'. {} is expected", text, expected);
}

sdp_parse_result report_bad_field(const char* field)
{
    return sdp_print_error("parsing field: {}", field);
}

template <typename Real>
sdp_parse_result parse_real(Real& number, std::string_view text)
{
    if (text.empty())
        return report_no_value();
    const auto value = sdp_whole_real<Real>(text);
    if (!value)
        return report_invalid_value(text, "Number");
    number = *value;
    return SDP_PARSE_OK;
}

bool is_finite_and_not_zero(double number)
{
    // Both tests are needed: NaN and infinity are unequal to 0 and would pass the second one
    // alone.
    return std::isfinite(number) && number != 0;
}

// Finds the format that belongs to a payload type of this block. A number that the block does not
// list is an error, and format is written only on success.
sdp_parse_result sdp_find_format(const sdp_media& media, std::string_view text, size_t& format)
{
    uint32_t payload_type = 0;
    if (sdp_parse_uint(payload_type, text))
        return SDP_PARSE_ERROR;
    const auto found = media.format_of_payload_type.find(static_cast<int32_t>(payload_type));
    if (found == media.format_of_payload_type.end())
        return sdp_print_error("media format not found: {}. Media formats are listed in m=\n", payload_type);
    format = found->second;
    return SDP_PARSE_OK;
}

/// Gives the text to the profile's hook, or keeps it as it is when there is none.
template <typename Hook, typename Attribute, typename Value>
sdp_parse_result interpret(Hook hook, sdp_media& media, Attribute& attribute, Value& value,
                           std::string_view text)
{
    // The hook's result goes back unchanged, SDP_PARSE_NOT_HANDLED included. Filling the record is
    // then up to the hook, as value is not written here.
    if (hook)
        return hook(media, attribute, text);
    value = std::string{text};
    return SDP_PARSE_OK;
}

sdp_parse_result sdp_parse_group(const attribute_line& line, sdp_attr& attribute)
{
    if (line.value.empty())
        return report_no_value();
    if (line.rest.empty())
        return sdp_print_error("a group must have at least one id tag");

    sdp_group group{std::string{line.value}};
    // Views into the line are enough, as the set ends with this call; the tags that are kept are
    // copied. The tags 1 2 1 fail at the third.
    std::set<std::string_view> seen;
    for (std::string_view rest = line.rest; !rest.empty();) {
        const std::string_view tag = sdp_take_token(rest);
        if (!seen.insert(tag).second)
            return sdp_print_error("non unique group identification tag: {}", tag);
        group.tags.push_back({std::string{tag}});
    }
    attribute = std::move(group);
    return SDP_PARSE_OK;
}

sdp_parse_result sdp_parse_rtpmap(const attribute_line& line, sdp_attr& attribute)
{
    // Cuts raw/90000 into a name and a clock rate and leaves the parameters empty; L24/48000/2
    // leaves 2.
    std::string_view parameters = line.rest;
    const std::string_view name = sdp_take_field(parameters, '/');
    if (name.empty())
        return sdp_print_error("missing required field - encoding-name");
    const std::string_view clock_rate = sdp_take_field(parameters, '/');
    if (clock_rate.empty())
        return sdp_print_error("missing required field - clock-rate");

    sdp_media& media = *line.media;
    sdp_rtpmap rtpmap;
    if (sdp_find_format(media, line.value, rtpmap.format))
        return report_bad_field("payload_type");
    // Only SDP_PARSE_ERROR gets a message here. SDP_PARSE_NOT_HANDLED has to reach the caller as
    // it is, since it means a foreign encoding and not a broken line.
    if (const auto result =
            interpret(line.profile.parse_encoding_name, media, rtpmap, rtpmap.encoding_name, name))
        return result == SDP_PARSE_ERROR ? report_bad_field("encoding_name") : result;
    if (sdp_parse_uint(rtpmap.clock_rate, clock_rate))
        return report_bad_field("clock_rate");
    // This hook gets an rtpmap whose clock rate is already read; the hook for the name ran before
    // that.
    if (interpret(line.profile.parse_encoding_params, media, rtpmap, rtpmap.encoding_parameters, parameters))
        return report_bad_field("encoding_parameters");
    if (rtpmap.clock_rate == 0)
        return sdp_print_error("invalid clock-rate: {}", clock_rate);
    attribute = std::move(rtpmap);
    return SDP_PARSE_OK;
}

sdp_parse_result sdp_parse_ptime(const attribute_line& line, sdp_attr& attribute)
{
    float milliseconds = 0;
    if (parse_real(milliseconds, line.value))
        return SDP_PARSE_ERROR;
    if (!is_finite_and_not_zero(milliseconds))
        return sdp_print_error("invalid packet-time: {}", line.value);
    attribute = sdp_ptime{milliseconds};
    return SDP_PARSE_OK;
}

sdp_parse_result sdp_parse_fmtp(const attribute_line& line, sdp_attr& attribute)
{
    // Built inside the attribute, so that the hook writes straight into what will be stored. On a
    // failure the caller drops the half-filled attribute.
    auto& fmtp = attribute.emplace<sdp_fmtp>();
    if (sdp_find_format(*line.media, line.value, fmtp.format))
        return report_bad_field("format");
    return interpret(line.profile.parse_fmtp, *line.media, fmtp, fmtp.parameters, line.rest);
}

sdp_parse_result sdp_parse_source_filter(const attribute_line& line, sdp_attr& attribute)
{
    if (line.value.empty())
        return sdp_print_error("missing source-filter mode type");
    const bool includes = line.value.starts_with("incl");
    if (!includes && !line.value.starts_with("excl"))
        return sdp_print_error("bad source-filter mode type");

    std::string_view rest = line.rest;
    const std::string_view nettype = sdp_take_token(rest);
    if (nettype.empty())
        return sdp_print_error("bad source-filter nettype");
    const std::string_view addrtype = sdp_take_token(rest);
    if (addrtype.empty())
        return sdp_print_error("bad source-filter addrtype");
    const std::string_view destination = sdp_take_token(rest);
    if (destination.empty())
        return sdp_print_error("bad source-filter dst-addr");
    const std::string_view source = sdp_take_token(rest);
    if (source.empty())
        return sdp_print_error("bad source-filter src-addr");
    // Further addresses are dropped. The warning's result is ignored, so the line still succeeds
    // with its first source.
    if (!rest.empty())
        sdp_print_warning("source filter attribute currently supports a single source address");

    attribute = sdp_source_filter{
        .mode = includes ? sdp_filter_mode::include : sdp_filter_mode::exclude,
        .nettype = sdp_read_nettype(nettype),
        .addrtype = sdp_read_addrtype(addrtype),
        .destination_address = sdp_read_address(destination),
        .source_address = sdp_read_address(source),
    };
    return SDP_PARSE_OK;
}

sdp_parse_result sdp_parse_mid(const attribute_line& line, sdp_attr& attribute)
{
    // A reference into the media block: the assignment below records the tag there, which is how a
    // second a=mid line is noticed.
    std::optional<std::string>& mid = line.media->mid;
    if (mid)
        return sdp_print_error("media cannot have more than one mid field. Previous was: '{}'. Current: '{}'",
                               *mid, line.value);
    if (line.value.empty()) {
        report_no_value();
        return report_bad_field("identification_tag");
    }
    mid = line.value;
    attribute = sdp_mid{*mid};
    return SDP_PARSE_OK;
}

sdp_parse_result sdp_parse_framerate(const attribute_line& line, sdp_attr& attribute)
{
    double rate = 0;
    if (parse_real(rate, line.value))
        return report_bad_field("frame_rate");
    if (!is_finite_and_not_zero(rate))
        return sdp_print_error("invalid frame_rate: {}", line.value);
    attribute = sdp_framerate{rate};
    return SDP_PARSE_OK;
}

// Steps in this table run with a null media, so rtpmap, fmtp and mid, which dereference it, cannot
// be listed here.
constexpr attribute_row session_table[] = {{"group", sdp_parse_group}};

constexpr attribute_row media_table[] = {
    {"framerate", sdp_parse_framerate},
    {"ptime", sdp_parse_ptime},
    {"rtpmap", sdp_parse_rtpmap},
    {"fmtp", sdp_parse_fmtp},
    {"source-filter", sdp_parse_source_filter},
    {"mid", sdp_parse_mid},
};

// Leaving the loop early does not advance the input, so the line that stopped it is still the
// current one for the caller. Attributes read before a failure stay in the list.
sdp_parse_result sdp_parse_attributes(sdp_input& input, std::span<const attribute_row> table,
                                      sdp_media* media, const sdp_specific& profile,
                                      std::vector<sdp_attr>& attributes)
{
    for (; input.type == 'a'; sdp_next_line(input)) {
        std::string_view rest = input.value();
        // Tested ahead of the lookup: the media table has no row for group, so the line would
        // otherwise be passed over as unknown.
        if (media && rest.starts_with("group")) {
            sdp_print_warning("got a=group. Ending the media-block");
            break;
        }
        const std::string_view name = sdp_take_field(rest, ':');
        if (name.empty())
            return sdp_print_error("missing attribute value");
        const auto row =
            std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.name == name; });
        // The loop's own step still moves to the next line, so an unknown attribute costs nothing
        // but itself.
        if (row == table.end())
            continue;

        const std::string_view value = sdp_take_token(rest);
        sdp_attr attribute;
        const sdp_parse_result result = row->parse({value, rest, media, profile}, attribute);
        // Passed on without a message, and apart from the failures below, so that the caller can
        // tell the two cases apart.
        if (result == SDP_PARSE_NOT_HANDLED)
            return result;
        // Adds the outermost message. A clock rate of 90k reports the invalid value first, then
        // the field clock_rate, then the attribute rtpmap.
        if (result != SDP_PARSE_OK)
            return sdp_print_error("parsing attribute: {}", name);
        attributes.push_back(std::move(attribute));
    }
    return SDP_PARSE_OK;
}

} // namespace

sdp_parse_result sdp_parse_session_attributes(sdp_input& input, sdp_session& session)
{
    return sdp_parse_attributes(input, session_table, nullptr, sdp_no_specific, session.attributes);
}

sdp_parse_result sdp_parse_media_attributes(sdp_input& input, sdp_media& media, const sdp_specific& profile)
{
    return sdp_parse_attributes(input, media_table, &media, profile, media.attributes);
}

// Empty text and text that is no number get different messages, and in both cases number keeps its
// old value.
sdp_parse_result sdp_parse_uint(uint32_t& number, std::string_view text)
{
    if (text.empty())
        return report_no_value();
    const auto value = sdp_whole_decimal(text);
    if (!value)
        return report_invalid_value(text, "Integer");
    number = static_cast<uint32_t>(*value);
    return SDP_PARSE_OK;
}

} // namespace kestrova
