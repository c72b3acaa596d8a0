// Log sites. A line starts with the name of the function that logs it and its source line; the format is
// checked at compile time, and a level that is switched off costs one comparison.
#pragma once

#include <atomic>
#include <fmt/core.h>
#include <new>

/// KV_LOG(error, "failed allocating {} bytes", size);
#define KV_LOG(level, ...) KV_LOG_AS(__func__, level, __VA_ARGS__)

/// For a line that goes under another name than its function's: in a lambda, or in a step of a procedure.
/// Without the memory to work out its arguments the line is lost, and the code around it is not cut short.
#define KV_LOG_AS(name, level, ...)                                                                          \
    do {                                                                                                     \
        if (::kestrova::log_enabled(::kestrova::LogLevel::level)) {                                          \
            try {                                                                                            \
                ::kestrova::log_line({::kestrova::LogLevel::level, name, __LINE__}, __VA_ARGS__);            \
            } catch (const std::bad_alloc&) {                                                                \
            }                                                                                                \
        }                                                                                                    \
    } while (false)

namespace kestrova {

enum class LogLevel { trace, debug, info, warning, error, critical, off };

struct LogSite {
    LogLevel level;
    const char* function;
    int line;
};

namespace detail {

/// The logger's level. Without a logger every line passes, to be reported as dropped.
inline std::atomic<LogLevel> log_threshold{LogLevel::trace};

void write_log_line(const LogSite& site, fmt::string_view format, fmt::format_args arguments) noexcept;

} // namespace detail

inline bool log_enabled(LogLevel level)
{
    return level >= detail::log_threshold.load(std::memory_order_relaxed);
}

/// Out of line and cold, so that a log site adds next to nothing to the packet path around it.
template <typename... Args>
[[gnu::cold, gnu::noinline]] void log_line(const LogSite& site, fmt::format_string<const Args&...> format,
                                           const Args&... arguments) noexcept
{
    detail::write_log_line(site, format, fmt::make_format_args(arguments...));
}

} // namespace kestrova
