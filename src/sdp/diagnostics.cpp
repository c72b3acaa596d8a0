#include "sdp/diagnostics.h"

#include "core/format_text.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

/// What was printed about the text being parsed, while an SdpDiagnosticsOfOneText lives.
std::optional<std::vector<std::string>> printed_of_text;

} // namespace

SdpDiagnosticsOfOneText::SdpDiagnosticsOfOneText()
{
    printed_of_text.emplace();
}

SdpDiagnosticsOfOneText::~SdpDiagnosticsOfOneText()
{
    printed_of_text.reset();
}

void sdp_vprint(sdp_parse_result level, fmt::string_view format, fmt::format_args arguments)
{
    const char* word = level == SDP_PARSE_WARNING ? "warning" : level == SDP_PARSE_ERROR ? "error" : "N/A";

    // One write, so that another thread's output cannot land inside the line.
    std::string line = format_text("SDP parse {} - {}\n", word, vformat_text(format, arguments));
    if (printed_of_text) {
        if (std::ranges::find(*printed_of_text, line) != printed_of_text->end())
            return;
        printed_of_text->push_back(line);
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace kestrova
