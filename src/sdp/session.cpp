/*
 * Reads address and type tokens, and works out which attributes bear on which payload format. A
 * set of attribute types is a bit mask whose bit number is the position of the alternative in
 * sdp_attr, so the masks, the enum and the table of names all depend on one shared order.
 */
#include "sdp/session.h"

#include <bit>
#include <iterator>

namespace kestrova {

std::string sdp_read_address(std::string_view token)
{
    constexpr size_t longest_address = 255;
    return std::string{token.substr(0, longest_address)};
}

sdp_nettype sdp_read_nettype(std::string_view token)
{
    return token.starts_with("IN") ? sdp_nettype::internet : sdp_nettype::other;
}

sdp_addrtype sdp_read_addrtype(std::string_view token)
{
    if (token.starts_with("IP4"))
        return sdp_addrtype::ip4;
    return token.starts_with("IP6") ? sdp_addrtype::ip6 : sdp_addrtype::other;
}

const char* sdp_attr_type_name(sdp_attr_type type)
{
    static constexpr const char* names[] = {"none",     "group",         "rtpmap", "ptime",
                                            "fmtp",     "source-filter", "mid",    "framerate",
                                            "specific", "NOT-SUPPORTED"};
    const auto index = static_cast<size_t>(type);
    return index < std::size(names) ? names[index] : "unknown";
}

std::vector<sdp_attr_type> sdp_attr_types_in(sdp_attr_mask mask)
{
    std::vector<sdp_attr_type> types;
    // Clears the lowest set bit in each round. Mask 0b10100 gives type 2 (rtpmap), then type 4
    // (fmtp), and ends at 0.
    for (; mask != 0; mask &= mask - 1)
        types.push_back(static_cast<sdp_attr_type>(std::countr_zero(mask)));
    return types;
}

std::optional<size_t> sdp_attr_format(const sdp_attr& attribute)
{
    if (const auto* rtpmap = std::get_if<sdp_rtpmap>(&attribute))
        return rtpmap->format;
    if (const auto* fmtp = std::get_if<sdp_fmtp>(&attribute))
        return fmtp->format;
    return std::nullopt;
}

std::vector<sdp_attr_mask> sdp_attr_types_by_format(const sdp_media& media)
{
    std::vector<sdp_attr_mask> masks(media.formats.size());
    sdp_attr_mask of_block = 0;
    for (const sdp_attr& attribute : media.attributes) {
        const auto format = sdp_attr_format(attribute);
        // The format position is used unchecked, so it must lie within media.formats.
        sdp_attr_mask& mask = format ? masks[*format] : of_block;
        mask |= sdp_attr_bit(static_cast<sdp_attr_type>(attribute.index()));
    }
    // Merged only after the loop, so an attribute of the whole block reaches every format wherever
    // its line stands.
    for (sdp_attr_mask& mask : masks)
        mask |= of_block;
    return masks;
}

} // namespace kestrova
