// fmt::format, compiled once. fmt is header-only here, and a file that calls it directly compiles all of it.
#pragma once

#include <fmt/core.h>
#include <string>

namespace kestrova {

std::string vformat_text(fmt::string_view format, fmt::format_args arguments);

template <typename... Args>
std::string format_text(fmt::format_string<const Args&...> format, const Args&... arguments)
{
    return vformat_text(format, fmt::make_format_args(arguments...));
}

} // namespace kestrova
