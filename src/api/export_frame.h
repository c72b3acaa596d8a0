// The frame around every export: its gates, the verification switch, and the catch ladders that let nothing
// out but a status.
#pragma once

#include "core/library_context.h"
#include "core/options.h"

#include <kestrova/status.h>

#include <string_view>

namespace kestrova {

/// What is tested before an export does anything else.
enum class Gates {
    none,
    /// The library is started. A versioned export has this gate with verification off as well, since its work
    /// would otherwise reach objects that do not exist.
    state,
    /// No console signal was received, and the library is started.
    signal_and_state,
};

/// Which exceptions have a line and a status of their own. Any other gives KVX_ERR_INTERNAL.
enum class Ladder {
    minimal,
    /// Start-up, clock selection and stream creation.
    full,
    registration,
    media_commit,
    generic_commit,
    transmit_chunk,
    receive_chunk,
    /// The legacy address query, and attaching and detaching flows.
    parameter,
    /// The versioned address queries.
    versioned_address,
};

/// Logs the exception that is being handled under the export's name, and returns its status.
kvx_status_t status_of_current_exception(Ladder ladder, const char* export_name) noexcept;

inline bool library_ready()
{
    return library_context().library_state.load(std::memory_order_acquire) == LibraryState::ready;
}

inline bool signal_received()
{
    return library_context().signal_received.load(std::memory_order_relaxed);
}

/// Whether arguments are checked beyond what it takes to be safe.
inline bool verification_enabled()
{
    return library_options().enable_api_verification;
}

/// Runs the work of an export. A work that logs takes the export's name as its argument, for KV_LOG_AS.
template <typename Work>
kvx_status_t run_export(Gates gates, Ladder ladder, Work&& work,
                        const char* export_name = __builtin_FUNCTION()) noexcept
{
    if (gates == Gates::signal_and_state && signal_received())
        return KVX_ERR_SIGNAL;
    if (gates != Gates::none && !library_ready())
        return KVX_ERR_NOT_STARTED;
    try {
        if constexpr (requires { work(export_name); })
            return work(export_name);
        else
            return work();
    } catch (...) {
        return status_of_current_exception(ladder, export_name);
    }
}

/// Writes one line about a bad parameter, "Param " and the finding, to the standard error stream.
void report_parameter(std::string_view finding) noexcept;

/// Says that the parameter `expression` is null, when verification is on.
void report_null(const char* expression) noexcept;

/// The null check of an export. It is made with verification off too, silently, so that nothing crashes.
template <typename Pointer>
bool is_missing(Pointer pointer, const char* expression) noexcept
{
    if (pointer) [[likely]]
        return false;
    report_null(expression);
    return true;
}

/// Ends the failed verification of a legacy export: logs it when verification is on, and returns `status`.
kvx_status_t bad_argument(kvx_status_t status, const char* export_name) noexcept;

} // namespace kestrova
