#include "sdp/diagnostics.h"

#include "core/format_text.h"

#include <cstdio>

namespace kestrova {

void sdp_vprint(sdp_parse_result level, fmt::string_view format, fmt::format_args arguments)
{
    const char* word = level == SDP_PARSE_WARNING ? "warning" : level == SDP_PARSE_ERROR ? "error" : "N/A";

    // One write, so that another thread's output cannot land inside the line.
    const std::string line = format_text("SDP parse {} - {}\n", word, vformat_text(format, arguments));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace kestrova
