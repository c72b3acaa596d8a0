/*
 * Reads a session description in one forward pass and fills a session from it. The current line is
 * the shared state: each step looks at its type, uses it if it fits and moves on, so the next step
 * starts at the first line not yet used. Session-level lines come first, then one block for each
 * m= line, with the profile's hooks supplying the meaning of encodings and parameters. Validation
 * and then the resolving of groups follow when all blocks have been read. A failure ends the parse
 * and can leave the session partly filled.
 */
#include "sdp/parser.h"

#include "sdp/attributes.h"
#include "sdp/grouping.h"
#include "sdp/input.h"
#include "sdp/text.h"

#include <kestrova/host.h>

#include <concepts>
#include <limits>
#include <new>

namespace kestrova {
namespace {

// Expects the first line to be current already. An empty text has no type there and fails with the
// same message as a missing version.
sdp_parse_result sdp_parse_version(sdp_input& input, int32_t& version)
{
    if (input.type != 'v')
        return sdp_print_error("missing required sdp version");
    const auto number = sdp_whole_decimal(input.value());
    if (!number)
        return sdp_print_error("bad version - {}", input.line);
    version = *number;
    // A session name has to follow, so the end of the text is an error here, unlike after the
    // optional lines.
    return sdp_next_line(input) ? SDP_PARSE_OK : sdp_print_error("no more sdp fields after version");
}

sdp_parse_result sdp_parse_name(sdp_input& input, std::string& name)
{
    if (input.type != 's')
        return sdp_print_error("missing required sdp session name");
    name = input.value();
    return sdp_next_line(input) ? SDP_PARSE_OK : sdp_print_error("no more sdp fields after session name");
}

/// A whole decimal number that the field of the packet header can carry. Cutting a larger one to its low bits
/// would turn a TTL of 256 into 0 and a port of 70000 into 4464.
template <std::unsigned_integral HeaderField>
std::optional<int32_t> sdp_decimal_that_fits(std::string_view text)
{
    // The number is read at full width and only then compared with the range of the field. For
    // uint8_t, 255 passes while 256 and -1 give none.
    const auto number = sdp_whole_decimal(text);
    if (!number || *number < 0 || *number > std::numeric_limits<HeaderField>::max())
        return std::nullopt;
    return number;
}

bool is_ip4_multicast(std::string_view address)
{
    return IN_MULTICAST(ntohl(inet_addr(std::string{address}.c_str())));
}

sdp_parse_result sdp_parse_connection(sdp_input& input, std::optional<sdp_connection>& connection)
{
    // The line is optional. Any other type stays current for the next step, and `connection` is
    // left alone.
    if (input.type != 'c')
        return SDP_PARSE_OK;

    std::string_view rest = input.value();
    const std::string_view nettype = sdp_take_token(rest);
    if (nettype.empty())
        return sdp_print_error("bad connection information nettype");
    const std::string_view addrtype = sdp_take_token(rest);
    if (addrtype.empty())
        return sdp_print_error("bad connection information addrtype");
    const std::string_view address = sdp_take_field(rest, '/');
    const auto ttl = rest.empty() ? 0 : sdp_decimal_that_fits<uint8_t>(rest);
    if (!ttl)
        return sdp_print_error("bad connection information ttl");
    // An explicit "/0" is refused for multicast just like a missing TTL, as both arrive here as 0.
    if (*ttl == 0 && sdp_read_addrtype(addrtype) == sdp_addrtype::ip4 && is_ip4_multicast(address))
        return sdp_print_error("connection information with an IP4  multicast address requires a TTL value");

    connection = sdp_connection{sdp_read_nettype(nettype), sdp_read_addrtype(addrtype),
                                sdp_read_address(address), *ttl};
    // The result is ignored because this may be the last line; later steps notice the end from the
    // input itself.
    sdp_next_line(input);
    return SDP_PARSE_OK;
}

// Returns the slot itself, so that the caller can both test whether it is taken and fill it. Types
// without a slot of their own share `other`.
std::optional<int32_t>& bandwidth_slot(sdp_bandwidth& bandwidth, std::string_view type)
{
    if (type == "CT")
        return bandwidth.ct;
    if (type == "AS")
        return bandwidth.as;
    if (type == "RR")
        return bandwidth.rr;
    if (type == "RS")
        return bandwidth.rs;
    return type == "TIAS" ? bandwidth.tias : bandwidth.other;
}

sdp_parse_result sdp_parse_bandwidth(sdp_input& input, sdp_bandwidth& bandwidth)
{
    // At the end of the text the type is none, which ends the loop as any other type does.
    for (; input.type == 'b'; sdp_next_line(input)) {
        std::string_view rest = input.value();
        const std::string_view type = sdp_take_field(rest, ':');
        if (type.empty())
            return sdp_print_error("bad bandwidth information: bwtype");
        const auto value = sdp_whole_decimal(rest);
        if (!value)
            return sdp_print_error("bad bandwidth information: bandwidth");
        std::optional<int32_t>& slot = bandwidth_slot(bandwidth, type);
        // A filled slot means that the type was already given at this level. Session and blocks
        // have separate records, so a block may repeat a type of the session.
        if (slot)
            return sdp_print_error("multiple use of bandwidth type: {}", type);
        slot = value;
    }
    return SDP_PARSE_OK;
}

/// `rest` is what follows the media type.
sdp_parse_result sdp_parse_media_line(std::string_view rest, sdp_media& media)
{
    // For "5000/2 RTP/AVP 96 97" the port text is "5000", the port count 2 and the payload types
    // 96 and 97. The separator is left in `rest`, as it tells whether a port count follows.
    const std::string_view port_text = rest.substr(0, rest.find_first_of(" /"));
    const auto port = sdp_decimal_that_fits<uint16_t>(port_text);
    if (!port)
        return sdp_print_error("bad media descriptor - port");
    rest.remove_prefix(port_text.size());

    std::optional<int32_t> port_count = 1;
    if (rest.starts_with('/')) {
        rest.remove_prefix(1);
        port_count = sdp_whole_decimal(sdp_take_token(rest));
    }
    if (!port_count)
        return sdp_print_error("bad media descriptor - num_ports");

    const std::string_view protocol = sdp_take_token(rest);
    const auto first_payload_type = sdp_whole_decimal(sdp_take_token(rest));
    if (!first_payload_type)
        return sdp_print_error("bad media descriptor - fmt");
    // A prefix test, so "RTP/AVPF" passes too. A refused protocol gives SKIP rather than an error,
    // and the port and formats keep their initial values.
    if (!protocol.starts_with("RTP/AVP")) {
        sdp_print_error("media protocol not supported: {}", protocol);
        media.protocol = sdp_protocol::unsupported;
        return SDP_PARSE_SKIP;
    }

    media.protocol = sdp_protocol::rtp_avp;
    media.port = *port;
    media.port_count = *port_count;
    // The list starts with one format, which takes the first payload type; appending it instead
    // would shift every index by one.
    media.formats.front().payload_type = *first_payload_type;
    while (!rest.empty()) {
        const auto payload_type = sdp_whole_decimal(sdp_take_token(rest));
        if (!payload_type)
            return sdp_print_error("bad media descriptor - fmt");
        media.formats.push_back({*payload_type});
    }
    // Stores indices, and emplace keeps the earlier entry for a repeated key: with "96 97 96"
    // payload type 96 leads to index 0.
    for (size_t i = 0; i < media.formats.size(); ++i)
        media.format_of_payload_type.emplace(media.formats[i].payload_type, i);
    return SDP_PARSE_OK;
}

/// The whole m= line. SDP_PARSE_SKIP for a block that is of no use to the library.
sdp_parse_result sdp_parse_media_descriptor(std::string_view text, sdp_media& media)
{
    // After this call `text` holds only what follows the media type, as sdp_parse_media_line
    // expects.
    const std::string_view type = sdp_take_token(text);
    if (type.starts_with("video")) {
        media.type = sdp_media_type::video;
    } else if (type.starts_with("audio")) {
        media.type = sdp_media_type::audio;
    } else {
        sdp_print_warning("media type not supported: {}", type);
        return SDP_PARSE_SKIP;
    }
    return sdp_parse_media_line(text, media);
}

// Only a plain error counts. SDP_PARSE_SKIP has to be handled by callers that can receive it.
bool failed(sdp_parse_result result)
{
    return result == SDP_PARSE_ERROR;
}

/// The lines before the first media block, in the order of RFC 4566, section 5.
sdp_parse_result sdp_parse_session_level(sdp_input& input, sdp_session& session)
{
    // The operands run from left to right and stop at the first failure, so their order is the
    // order in which lines are accepted. Reordering them would change the grammar.
    if (failed(sdp_parse_version(input, session.version)) ||       //
        failed(sdp_skip_lines(input, "o")) ||                      //
        failed(sdp_parse_name(input, session.name)) ||             //
        failed(sdp_skip_lines(input, "iuep")) ||                   //
        failed(sdp_parse_connection(input, session.connection)) || //
        failed(sdp_parse_bandwidth(input, session.bandwidth)) ||   //
        failed(sdp_skip_lines(input, "tvuezk")))
        return SDP_PARSE_ERROR;
    return sdp_parse_session_attributes(input, session);
}

sdp_parse_result sdp_parse_media_block(sdp_input& input, sdp_session& session, const sdp_specific& profile)
{
    // Whatever the attribute parsers left over must start a new block. Since each successful call
    // uses up at least this m= line, the loop in sdp_parse_lines comes to an end.
    if (input.type != 'm')
        return SDP_PARSE_ERROR;
    // Added before the line is understood, so a skipped block also takes an index and later
    // indices still count m= lines.
    sdp_media& media = session.media.emplace_back();
    media.block_index = static_cast<int32_t>(session.media.size() - 1);

    const sdp_parse_result descriptor = sdp_parse_media_descriptor(input.value(), media);
    if (failed(descriptor))
        return SDP_PARSE_ERROR;
    sdp_next_line(input);
    if (descriptor == SDP_PARSE_SKIP) {
        // Passes over everything up to the next m= line. A malformed line has no type but is not
        // empty, so it does not stop the search.
        while (!input.ended() && input.type != 'm')
            sdp_next_line(input);
        return SDP_PARSE_OK;
    }

    if (failed(sdp_skip_lines(input, "i")) ||                    //
        failed(sdp_parse_connection(input, media.connection)) || //
        failed(sdp_parse_bandwidth(input, media.bandwidth)) ||   //
        failed(sdp_skip_lines(input, "k")) ||                    //
        failed(sdp_parse_media_attributes(input, media, profile)))
        return SDP_PARSE_ERROR;
    // An a=group line, or an encoding that is not the profile's, ends the block's attributes early.
    return sdp_parse_session_attributes(input, session);
}

sdp_parse_result sdp_validate_media(const sdp_session& session, const sdp_specific& profile)
{
    // A profile without this hook accepts all blocks.
    if (!profile.validate_media)
        return SDP_PARSE_OK;
    for (const sdp_media& media : session.media) {
        // Relies on SDP_PARSE_OK being zero. Other results, SDP_PARSE_SKIP among them, are handed
        // on and end the parse.
        if (const sdp_parse_result result = profile.validate_media(media)) {
            sdp_print_debug("media validation failed for {}", profile.name);
            return result;
        }
    }
    return SDP_PARSE_OK;
}

sdp_parse_result sdp_parse_lines(sdp_input& input, sdp_session& session, const sdp_specific& profile)
{
    sdp_next_line(input);
    if (failed(sdp_parse_session_level(input, session)))
        return SDP_PARSE_ERROR;
    // A description without media blocks is accepted as it is, with nothing to validate or group.
    if (input.ended())
        return SDP_PARSE_OK;

    while (!input.ended())
        if (failed(sdp_parse_media_block(input, session, profile)))
            return SDP_PARSE_ERROR;
    if (const sdp_parse_result result = sdp_validate_media(session, profile))
        return result;
    // Runs last because a group may name a block that comes after the line that declares it.
    return sdp_resolve_groups(session);
}

} // namespace

sdp_parse_result sdp_parse_session(sdp_session& session, std::string_view text, const sdp_specific& profile)
{
    // Without a NUL, find answers npos and substr takes the whole text.
    sdp_input input{.unread = text.substr(0, text.find('\0'))};
    try {
        return sdp_parse_lines(input, session, profile);
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an ordinary parse error, so callers need no handler for
        // it. Other exceptions pass through.
        return sdp_print_error("memory allocation");
    }
}

bool sdp_validate_required_attributes(const sdp_media& media, sdp_attr_mask (*required)(sdp_format_subtype))
{
    // Entry i of the result belongs to format i, which lets one index serve both lists below.
    const std::vector<sdp_attr_mask> present = sdp_attr_types_by_format(media);
    for (size_t i = 0; i < media.formats.size(); ++i) {
        const sdp_format& format = media.formats[i];
        const sdp_attr_mask missing = required(format.subtype) & ~present[i];
        if (missing == 0)
            continue;
        sdp_print_error("media format {} is missing required attributes:",
                        static_cast<uint32_t>(format.payload_type));
        for (const sdp_attr_type type : sdp_attr_types_in(missing))
            sdp_print_error("   ({:02}) {}", static_cast<int>(type), sdp_attr_type_name(type));
        // Stops at the first incomplete format, after all its missing attributes were printed;
        // later formats are not examined.
        return false;
    }
    return true;
}

} // namespace kestrova
