// The results of the parser's steps, and the lines it prints on the standard error stream.
#pragma once

#include <fmt/core.h>

namespace kestrova {

enum sdp_parse_result {
    SDP_PARSE_OK = 0,
    SDP_PARSE_NOT_HANDLED = 1, ///< The encoding is not one of this profile's.
    SDP_PARSE_SKIP = 3,
    SDP_PARSE_WARNING = 4,
    SDP_PARSE_ERROR = 5,
};

/// Silences the printers. It is process-wide: whoever sets it must serialise the parses.
inline bool sdp_quiet = false;

/// While one lives, a line that was printed already is not printed again: the profiles that try one text in
/// turn often fail on the same line of it, and a reader needs to see that line once. One at a time, and
/// serialised as sdp_quiet is.
class SdpDiagnosticsOfOneText {
public:
    SdpDiagnosticsOfOneText();
    ~SdpDiagnosticsOfOneText();
    SdpDiagnosticsOfOneText(const SdpDiagnosticsOfOneText&) = delete;
    SdpDiagnosticsOfOneText& operator=(const SdpDiagnosticsOfOneText&) = delete;
};

void sdp_vprint(sdp_parse_result level, fmt::string_view format, fmt::format_args arguments);

template <typename... Args>
sdp_parse_result sdp_print_warning(fmt::format_string<const Args&...> format, const Args&... arguments)
{
    if (!sdp_quiet)
        sdp_vprint(SDP_PARSE_WARNING, format, fmt::make_format_args(arguments...));
    return SDP_PARSE_WARNING;
}

/// Returns the failure, so that a step can end with `return sdp_print_error(...)`.
template <typename... Args>
sdp_parse_result sdp_print_error(fmt::format_string<const Args&...> format, const Args&... arguments)
{
    if (!sdp_quiet)
        sdp_vprint(SDP_PARSE_ERROR, format, fmt::make_format_args(arguments...));
    return SDP_PARSE_ERROR;
}

/// Prints nothing: one profile refusing the text of another is routine.
template <typename... Args>
sdp_parse_result sdp_print_debug(fmt::format_string<const Args&...>, const Args&...)
{
    return SDP_PARSE_OK;
}

} // namespace kestrova
