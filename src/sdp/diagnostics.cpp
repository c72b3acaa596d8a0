#include "sdp/diagnostics.h"

#include <cstdio>
#include <fmt/format.h>

namespace kestrova {

void sdp_vprint(sdp_parse_result level, fmt::string_view format, fmt::format_args arguments)
{
    const char* word = level == SDP_PARSE_WARNING ? "warning" : level == SDP_PARSE_ERROR ? "error" : "N/A";

    // One write, so that another thread's output cannot land inside the line.
    const std::string line = fmt::format("SDP parse {} - {}\n", word, fmt::vformat(format, arguments));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace kestrova
