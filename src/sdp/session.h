// A parsed session description (RFC 4566). The records own what they hold, and refer to each other by
// position.
#pragma once

#include "sdp/fmtp_records.h"
#include "sdp/values.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrova {

enum class sdp_nettype { internet = 1, other };
enum class sdp_addrtype { ip4 = 1, ip6, other };
enum class sdp_protocol { none = 0, rtp_avp = 1, unsupported = 3 };
enum class sdp_filter_mode { include, exclude };

/// What a profile has recognised a payload format as.
enum class sdp_format_subtype {
    none,
    st2110_20,
    st2110_22,
    linear_pcm,
    am824,
    st2110_40,
    st2022_6,
    st2022_8
};

/// An address as it is written on a c= line or in a source filter, cut to 255 characters.
std::string sdp_read_address(std::string_view token);
sdp_nettype sdp_read_nettype(std::string_view token);
sdp_addrtype sdp_read_addrtype(std::string_view token);

struct sdp_connection {
    sdp_nettype nettype;
    sdp_addrtype addrtype;
    std::string address;
    int32_t ttl; ///< 0 when none is given.
};

struct sdp_group_tag {
    std::string tag;
    size_t media = 0; ///< In sdp_session::media. Every tag of a group that survives the parse has its block.
};

/// RFC 5888.
struct sdp_group {
    std::string semantics;
    std::vector<sdp_group_tag> tags;
};

/// The plain text, unless a profile has read a number from it.
using sdp_rtpmap_value = std::variant<std::string, int32_t>;

struct sdp_rtpmap {
    size_t format = 0;              ///< In sdp_media::formats.
    sdp_rtpmap_value encoding_name; ///< For linear PCM, the bit depth.
    uint32_t clock_rate = 0;
    sdp_rtpmap_value encoding_parameters; ///< For audio, the number of channels.
};

struct sdp_ptime {
    float milliseconds;
};

struct sdp_fmtp {
    size_t format = 0; ///< In sdp_media::formats.
    sdp_fmtp_value parameters;
};

/// RFC 4570, with a single source.
struct sdp_source_filter {
    sdp_filter_mode mode;
    sdp_nettype nettype;
    sdp_addrtype addrtype;
    std::string destination_address;
    std::string source_address;
};

struct sdp_mid {
    std::string tag;
};

struct sdp_framerate {
    double value;
};

enum class sdp_attr_type {
    none,
    group,
    rtpmap,
    ptime,
    fmtp,
    source_filter,
    mid,
    framerate,
    specific,
    not_supported
};

/// The alternatives are in the order of sdp_attr_type.
using sdp_attr = std::variant<std::monostate, sdp_group, sdp_rtpmap, sdp_ptime, sdp_fmtp, sdp_source_filter,
                              sdp_mid, sdp_framerate>;

/// A set of attribute types, a bit for each.
using sdp_attr_mask = uint32_t;

constexpr sdp_attr_mask sdp_attr_bit(sdp_attr_type type)
{
    return sdp_attr_mask{1} << static_cast<unsigned>(type);
}

const char* sdp_attr_type_name(sdp_attr_type type);

/// The types in the set, from the lowest up.
std::vector<sdp_attr_type> sdp_attr_types_in(sdp_attr_mask mask);

/// The payload format of an a=rtpmap or a=fmtp. Other attributes apply to the whole block.
std::optional<size_t> sdp_attr_format(const sdp_attr& attribute);

struct sdp_format {
    int32_t payload_type = 0;
    sdp_format_subtype subtype = sdp_format_subtype::none;
};

struct sdp_media {
    sdp_media_type type = sdp_media_type::unsupported;
    int32_t port = 0;
    int32_t port_count = 1;
    sdp_protocol protocol = sdp_protocol::none;
    /// Never empty: a block that was skipped has one format, which no profile recognises.
    std::vector<sdp_format> formats{sdp_format{}};
    /// Finds a format without a search, which a long m= line would make quadratic.
    std::map<int32_t, size_t> format_of_payload_type;
    std::optional<sdp_connection> connection;
    sdp_bandwidth bandwidth;
    std::vector<sdp_attr> attributes;
    std::optional<std::string> mid;
    int32_t block_index = 0;
    std::optional<size_t> group; ///< In sdp_session::attributes.

    template <typename Attribute>
    const Attribute* first() const
    {
        for (const sdp_attr& attribute : attributes)
            if (const auto* found = std::get_if<Attribute>(&attribute))
                return found;
        return nullptr;
    }
};

/// For each format of the block, the types of the attributes that apply to it.
std::vector<sdp_attr_mask> sdp_attr_types_by_format(const sdp_media& media);

struct sdp_session {
    int32_t version = 0;
    std::string name;
    std::optional<sdp_connection> connection;
    sdp_bandwidth bandwidth;
    std::vector<sdp_attr> attributes; ///< Only a=group lines are kept.
    std::vector<sdp_media> media;
};

} // namespace kestrova
