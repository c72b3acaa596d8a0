// One reader for each format parameter. A reader gets the whole token, "key=value", and insists on the key's
// standard case. It does not look at what follows the value.
#pragma once

#include "sdp/diagnostics.h"
#include "sdp/fmtp_records.h"

#include <string_view>

namespace kestrova::fmtp {

sdp_parse_result parse_sampling(std::string_view token, sdp_sampling& sampling);
sdp_parse_result parse_depth(std::string_view token, sdp_depth& depth);
// Accepts 1 to 32767 and leaves the width unchanged on failure.
sdp_parse_result parse_width(std::string_view token, uint16_t& width);
sdp_parse_result parse_height(std::string_view token, uint16_t& height);
// Stores "30000/1001" as numerator 30000 with is_integer false, and "25" as numerator 25 with
// is_integer true.
sdp_parse_result parse_exact_frame_rate(std::string_view token, sdp_exact_frame_rate& rate);
sdp_parse_result parse_colorimetry(std::string_view token, sdp_colorimetry& colorimetry);
sdp_parse_result parse_packing_mode(std::string_view token, sdp_packing_mode& mode);
sdp_parse_result parse_st2110_tp(std::string_view token, sdp_tp& tp);
// Accepts 2110TPNL and 2110TPW only.
sdp_parse_result parse_st2022_tp(std::string_view token, sdp_tp& tp);
// Accepts editions of ST 2110-20, ST 2110-22 and ST 2110-40 alike, with or without quotes. The
// caller must check that the edition suits its family.
sdp_parse_result parse_ssn(std::string_view token, sdp_ssn& ssn);
// Only ever sets the flag to true, so the caller has to start it at false.
sdp_parse_result parse_interlace(std::string_view token, bool& interlace);
sdp_parse_result parse_segmented(std::string_view token, bool& segmented);
sdp_parse_result parse_tcs(std::string_view token, sdp_tcs& tcs);
sdp_parse_result parse_range(std::string_view token, sdp_range& range);
sdp_parse_result parse_aspect_ratio(std::string_view token, sdp_aspect_ratio& ratio);
sdp_parse_result parse_troff(std::string_view token, uint64_t& troff);
sdp_parse_result parse_cmax(std::string_view token, uint16_t& cmax);
sdp_parse_result parse_max_udp(std::string_view token, uint16_t& max_udp);
sdp_parse_result parse_ts_mode(std::string_view token, sdp_ts_mode& mode);
sdp_parse_result parse_ts_delay(std::string_view token, uint64_t& delay);
// Copies the word into the string, so the result does not depend on the lifetime of the token.
sdp_parse_result parse_channel_order(std::string_view token, std::string& order);
sdp_parse_result parse_tm(std::string_view token, sdp_tm& tm);
// Appends one pair for each call and keeps the earlier ones.
sdp_parse_result parse_did_sdid(std::string_view token, std::vector<sdp_did_sdid>& did_sdids);
// Reads a decimal number; on failure the optional is left empty.
sdp_parse_result parse_vpid_code(std::string_view token, std::optional<uint32_t>& code);

} // namespace kestrova::fmtp
