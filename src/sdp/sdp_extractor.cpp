/*
 * Turns the text of a session description into the parameters of up to two streams. The profiles
 * are tried in turn until one accepts the text; the chosen block and the others of its group then
 * become one stream each. Addresses and bandwidth are read for all streams before the media
 * parameters of any. The constructor does all of this under a lock and throws if a step fails, so
 * the getters work on finished data.
 */
#include "sdp/sdp_extractor.h"

#include "core/log.h"
#include "core/options.h"
#include "sdp/diagnostics.h"
#include "sdp/media_params.h"
#include "sdp/profiles.h"

#include <mutex>
#include <stdexcept>

namespace kestrova {
namespace {

// A stream and at most one duplicate of it.
constexpr size_t max_streams = 2;
// Answers a bad index and a type without frames. It differs from 0, which is what a stream has
// when its description gave no rate.
constexpr double no_frame_rate = -1.0;

/// Guards sdp_quiet, and keeps the diagnostics of one text together.
std::mutex sdp_parse_mutex;

std::optional<sdp_session> parse_with_any_profile(std::string_view text)
{
    const SdpDiagnosticsOfOneText once;
    for (const sdp_specific* profile : {&sdp_smpte2110, &sdp_smpte2022}) {
        // Read again for each attempt, so a change of the environment takes effect without a
        // restart. Any value that starts with 1 silences the parser.
        sdp_quiet = env_to_string(env::sdp_parser_disable_logging).starts_with('1');
        KV_LOG_AS("sdp_parse", info, "trying to parse using {}...", profile->name);
        // Each attempt needs a new session, as a failed one may have left blocks and attributes
        // behind.
        sdp_session session;
        // SDP_PARSE_SKIP, the answer for unknown encodings, also leads on to the next profile.
        if (sdp_parse_session(session, text, *profile) == SDP_PARSE_OK)
            return session;
        KV_LOG_AS("sdp_parse", info, "cannot parse using {}", profile->name);
    }
    return std::nullopt;
}

// The index counts all m= lines from 0, including blocks that the parser skipped.
const sdp_media* find_media_block(const sdp_session& session, uint32_t index)
{
    if (index < session.media.size())
        return &session.media[index];
    KV_LOG(error, "media block index {} exceeds the number of media blocks {}", index, session.media.size());
    return nullptr;
}

/// The blocks of the block's group, in the order of its tags; or the block alone.
std::vector<const sdp_media*> get_duplicate_media_blocks(const sdp_session& session, const sdp_media& media)
{
    // The group is an index into the attributes of the session. The pointers returned lead into
    // that session, which has to outlive them.
    if (!media.group)
        return {&media};
    std::vector<const sdp_media*> blocks;
    // The order of the tags decides, not the block that was asked for: picking the second block of
    // a pair still makes the first one stream 0.
    for (const sdp_group_tag& tag : std::get<sdp_group>(session.attributes[*media.group]).tags)
        blocks.push_back(&session.media[tag.media]);
    return blocks;
}

bool extract_networking_info(const sdp_session& session, const sdp_media& media, size_t stream_index,
                             SdpStreamParams& stream)
{
    // Looked up in the block alone, whereas the connection below may also come from the session.
    const auto* filter = media.first<sdp_source_filter>();
    if (!filter) {
        KV_LOG(error, "bad sdp format, missing a=source-filter");
        return false;
    }
    // The block's own line takes precedence over that of the session.
    const auto& connection = media.connection ? media.connection : session.connection;
    if (!connection) {
        KV_LOG(error, "no connection information for stream {}", stream_index);
        return false;
    }
    if (connection->addrtype != sdp_addrtype::ip4) {
        KV_LOG(error, "address type not supported: {}", static_cast<int>(connection->addrtype));
        return false;
    }

    stream.source_address = filter->source_address;
    stream.destination_address = connection->address;
    // The cast loses nothing, since the parser refuses ports above 65535; the same holds for a TTL
    // above 255.
    stream.port = static_cast<uint16_t>(media.port);
    // A TTL of 0 means that the text gave none, and the stream then keeps its default.
    if (connection->ttl != 0)
        stream.ttl = static_cast<uint8_t>(connection->ttl);
    return true;
}

// Each slot is settled by itself. If the session gives CT and AS and the block only AS, the result
// has the session's CT and the block's AS. The `other` slot is not carried over.
sdp_bandwidth extract_bandwidth(const sdp_bandwidth& of_session, const sdp_bandwidth& of_block)
{
    using slots = sdp_bandwidth;
    sdp_bandwidth bandwidth;
    for (const auto slot : {&slots::ct, &slots::as, &slots::rr, &slots::rs, &slots::tias})
        bandwidth.*slot = of_block.*slot ? of_block.*slot : of_session.*slot;
    return bandwidth;
}

bool sdp_parse(std::string_view text, uint32_t media_block_index, std::vector<SdpStreamParams>& streams)
{
    const auto session = parse_with_any_profile(text);
    if (!session) {
        const void* const none = nullptr;
        KV_LOG(error, "sdp parsing failed parser {} session {}", none, none);
        return false;
    }
    KV_LOG(info, "sdp parsed successfully");

    const sdp_media* media = find_media_block(*session, media_block_index);
    if (!media)
        return false;
    const std::vector<const sdp_media*> blocks = get_duplicate_media_blocks(*session, *media);
    // Checked before resizing, so an oversized group leaves `streams` untouched.
    if (blocks.size() > max_streams) {
        KV_LOG(error, "bad number of dup sessions: {}", blocks.size());
        return false;
    }

    streams.resize(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!extract_networking_info(*session, *blocks[i], i, streams[i])) {
            KV_LOG(error, "failed to parse networking info");
            return false;
        }
        streams[i].bandwidth = extract_bandwidth(session->bandwidth, blocks[i]->bandwidth);
    }
    // A separate pass, so a network error in the second block is found before any media parameters
    // are read.
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!extract_stream_params(*blocks[i], streams[i])) {
            KV_LOG(error, "failed to parse stream parameters");
            return false;
        }
    }
    return true;
}

} // namespace

SdpExtractor::SdpExtractor(std::string_view sdp, uint32_t media_block_index)
{
    // Held for the whole parse, because the quiet flag is shared by all extractors. It is released
    // on a throw as well.
    const std::lock_guard lock{sdp_parse_mutex};
    if (!sdp_parse(sdp, media_block_index, streams_))
        throw std::invalid_argument{"sdp is invalid"};
}

double SdpExtractor::get_fps(int i) const
{
    if (!has_stream(i))
        return no_frame_rate;
    // Ancillary streams keep their rate in a field of their own. Audio reaches the default case.
    switch (stream_type_to_media_type(stream(i).stream_type)) {
    case sdp_media_type::video:
        return stream(i).fps;
    case sdp_media_type::data:
        return stream(i).anc_fps;
    default:
        return no_frame_rate;
    }
}

sdp_scan_type SdpExtractor::get_scan_type(int i) const
{
    // A bad index gives none instead of an exception, in line with get_fps.
    return has_stream(i) ? stream(i).scan_type : sdp_scan_type::none;
}

} // namespace kestrova
