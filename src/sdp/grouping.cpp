/*
 * Links each session-level group to its media blocks in both directions: a tag receives the index
 * of its block, and the block receives the index of its group. The tags are checked for uniqueness
 * first, then an index from mid to blocks is built, and the groups are matched one by one. Groups
 * that match completely are collected in a new list, which replaces the old one at the end.
 */
#include "sdp/grouping.h"

#include <map>
#include <set>
#include <span>

namespace kestrova {
namespace {

using blocks_by_mid = std::map<std::string, std::vector<size_t>>;

// Expects session.attributes to hold nothing but groups, since std::get throws on another
// alternative. One block without a mid discards every group but is no failure.
sdp_parse_result sdp_check_grouping(sdp_session& session)
{
    for (const sdp_media& media : session.media) {
        if (!media.mid) {
            sdp_print_warning("media line {} does not contain an a=mid attribute. Ignoring all grouping...",
                              media.block_index);
            session.attributes.clear();
            return SDP_PARSE_OK;
        }
    }

    // Tags must be unique across all groups, not just within one, because a block has room for a
    // single group index.
    std::set<std::string_view> seen;
    for (const sdp_attr& attribute : session.attributes)
        for (const sdp_group_tag& tag : std::get<sdp_group>(attribute).tags)
            if (!seen.insert(tag.tag).second)
                return sdp_print_error("non unique group identification tag: {}", tag.tag);
    return SDP_PARSE_OK;
}

/// The blocks that a group had matched lose their mid with it.
void sdp_remove_group(sdp_session& session, std::span<const sdp_group_tag> matched)
{
    for (const sdp_group_tag& tag : matched) {
        sdp_media& media = session.media[tag.media];
        std::erase_if(media.attributes, [](const sdp_attr& a) { return std::holds_alternative<sdp_mid>(a); });
        media.mid.reset();
        media.group.reset();
    }
}

/// `position` is where the group will stand if it is kept. SDP_PARSE_WARNING when it is not.
sdp_parse_result sdp_match_group(sdp_session& session, const blocks_by_mid& blocks, sdp_group& group,
                                 size_t position)
{
    for (size_t i = 0; i < group.tags.size(); ++i) {
        sdp_group_tag& tag = group.tags[i];
        const auto found = blocks.find(tag.tag);
        if (found == blocks.end()) {
            // Only the first i tags have their media index set, so only they may be undone.
            sdp_remove_group(session, std::span{group.tags}.first(i));
            return sdp_print_warning(
                "group '{}' tag '{}' does not have a matching media with 'mid={}' defined. Ignoring it...",
                group.semantics, tag.tag, tag.tag);
        }
        if (found->second.size() > 1)
            return sdp_print_error("identification tag '{}' is used by more than one stream", tag.tag);
        tag.media = found->second.front();
        session.media[tag.media].group = position;
    }
    return SDP_PARSE_OK;
}

} // namespace

sdp_parse_result sdp_resolve_groups(sdp_session& session)
{
    if (session.attributes.empty())
        return SDP_PARSE_OK;
    if (sdp_check_grouping(session))
        return SDP_PARSE_ERROR;

    blocks_by_mid blocks;
    for (size_t i = 0; i < session.media.size(); ++i)
        if (const auto& mid = session.media[i].mid)
            blocks[*mid].push_back(i);

    std::vector<sdp_attr> kept;
    for (sdp_attr& attribute : session.attributes) {
        // kept.size() is the index this group will get. If the first group is dropped, nothing is
        // pushed and the second also gets position 0, so the indices stored in the blocks stay
        // right.
        const auto result = sdp_match_group(session, blocks, std::get<sdp_group>(attribute), kept.size());
        if (result == SDP_PARSE_ERROR)
            return result;
        if (result == SDP_PARSE_OK)
            kept.push_back(std::move(attribute));
    }
    session.attributes = std::move(kept);
    return SDP_PARSE_OK;
}

} // namespace kestrova
