// The format parameters of each family of streams: which keys an a=fmtp line may and must have, and how they
// must agree. Each function reads the text after the payload type into that family's record.
#pragma once

#include "sdp/diagnostics.h"
#include "sdp/fmtp_records.h"

#include <string_view>

namespace kestrova {

sdp_parse_result st2110_20_parse_fmtp(sdp_fmtp_value& value, std::string_view text);
sdp_parse_result st2110_22_parse_fmtp(sdp_fmtp_value& value, std::string_view text);
sdp_parse_result st2110_30_parse_fmtp(sdp_fmtp_value& value, std::string_view text);
sdp_parse_result st2110_40_parse_fmtp(sdp_fmtp_value& value, std::string_view text);
sdp_parse_result st2022_8_parse_fmtp(sdp_fmtp_value& value, std::string_view text);

} // namespace kestrova
