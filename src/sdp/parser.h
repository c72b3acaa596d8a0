// The parser of session descriptions (RFC 4566). It knows the grammar; what encodings and format parameters
// mean is left to a profile. The text is untrusted: time and memory stay near linear in its length.
#pragma once

#include "sdp/diagnostics.h"
#include "sdp/session.h"

#include <string_view>

namespace kestrova {

/// A profile. Any hook may be absent, and then the attribute keeps the plain text. A hook finds the format of
/// its attribute already set, and gets an empty text where the line has none.
struct sdp_specific {
    const char* name;
    sdp_parse_result (*parse_fmtp)(sdp_media&, sdp_fmtp&, std::string_view text);
    /// Answers SDP_PARSE_NOT_HANDLED for an encoding of another family.
    sdp_parse_result (*parse_encoding_name)(sdp_media&, sdp_rtpmap&, std::string_view text);
    sdp_parse_result (*parse_encoding_params)(sdp_media&, sdp_rtpmap&, std::string_view text);
    /// Called for every block, skipped ones too, once all lines are read. Anything but success ends the
    /// parse.
    sdp_parse_result (*validate_media)(const sdp_media&);
};

inline constexpr sdp_specific sdp_no_specific{.name = "no specific"};

/// Fills an empty session from `text`, which ends at its first NUL if it has one.
sdp_parse_result sdp_parse_session(sdp_session& session, std::string_view text,
                                   const sdp_specific& profile = sdp_no_specific);

/// For profiles: whether every format has the attributes that its subtype needs. Prints those that are
/// missing.
bool sdp_validate_required_attributes(const sdp_media& media, sdp_attr_mask (*required)(sdp_format_subtype));

} // namespace kestrova
