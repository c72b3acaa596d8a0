// The a= lines. Attributes that the library has no use for are dropped without a word.
#pragma once

#include "sdp/input.h"
#include "sdp/parser.h"

namespace kestrova {

/// Reads the run of a= lines at the current line, and adds its groups to the session.
sdp_parse_result sdp_parse_session_attributes(sdp_input& input, sdp_session& session);

/// Reads the run of a= lines at the current line into the block. Stops before an a=group line, and with
/// SDP_PARSE_NOT_HANDLED before an a=rtpmap line whose encoding the profile does not know.
sdp_parse_result sdp_parse_media_attributes(sdp_input& input, sdp_media& media, const sdp_specific& profile);

/// Reads a whole decimal number, or says why the text is none.
sdp_parse_result sdp_parse_uint(uint32_t& number, std::string_view text);

} // namespace kestrova
