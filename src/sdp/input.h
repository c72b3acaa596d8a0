// The lines of a session description, read one at a time.
#pragma once

#include "sdp/diagnostics.h"

#include <string_view>

namespace kestrova {

constexpr char sdp_no_line_type = '\0';

struct sdp_input {
    std::string_view unread;
    std::string_view line;        ///< The current line, without trailing white space; empty at the end.
    char type = sdp_no_line_type; ///< The letter before its "="; none when it is malformed, and at the end.

    bool ended() const { return line.empty(); }

    /// What follows the "=" of a line that has a type.
    std::string_view value() const { return line.substr(2); }
};

/// Makes the next line current, and reports it if it is malformed. False at the end of the description, which
/// is the end of the text or the first empty line.
bool sdp_next_line(sdp_input& input);

/// Skips lines of these types. Fails at a malformed line.
sdp_parse_result sdp_skip_lines(sdp_input& input, std::string_view types);

} // namespace kestrova
