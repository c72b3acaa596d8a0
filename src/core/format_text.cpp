/*
 * Does the formatting for format_text, whose template only packs the arguments.
 */
#include "core/format_text.h"

#include <fmt/format.h>

namespace kestrova {

std::string vformat_text(fmt::string_view format, fmt::format_args arguments)
{
    return fmt::vformat(format, arguments);
}

} // namespace kestrova
