/*
 * Feeds the parser one line at a time, with trailing blanks removed and the type letter checked.
 */
#include "sdp/input.h"

#include "sdp/text.h"

namespace kestrova {
namespace {

std::string_view sdp_read_line(std::string_view& text)
{
    const std::string_view line = sdp_take_field(text, '\n');
    // Trimming the carriage return lets CRLF and LF input read alike.
    const size_t last = line.find_last_not_of(" \t\r");
    return line.substr(0, last == line.npos ? 0 : last + 1);
}

char sdp_line_type(std::string_view line)
{
    constexpr std::string_view types = "abceikmoprstuvz";

    // The length is tested first, which also makes line[1] valid to read. "v=" has no value and is
    // refused.
    if (line.size() < 3)
        sdp_print_error("'x=<token>' format not found");
    else if (line[1] != '=')
        sdp_print_error("'x=' format not found");
    else if (types.find(line[0]) == types.npos)
        sdp_print_error("unsupported session descriptor: '{}='", line[0]);
    else
        return line[0];
    return sdp_no_line_type;
}

} // namespace

bool sdp_next_line(sdp_input& input)
{
    input.line = sdp_read_line(input.unread);
    if (input.ended()) {
        input = {};
        return false;
    }
    // A malformed line still returns true; only its type shows the error.
    input.type = sdp_line_type(input.line);
    return true;
}

sdp_parse_result sdp_skip_lines(sdp_input& input, std::string_view types)
{
    if (input.ended())
        return SDP_PARSE_OK;
    // At the end of input the type is reset, and the loop stops provided that types does not
    // contain that default.
    while (types.find(input.type) != types.npos)
        sdp_next_line(input);
    return input.ended() || input.type != sdp_no_line_type ? SDP_PARSE_SKIP : SDP_PARSE_ERROR;
}

} // namespace kestrova
