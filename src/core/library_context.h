// The few process-wide words that the gates of the exports and the polling loops read without a lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrova {

enum class LibraryState { not_started, starting, logger_up, ready };

struct LibraryContext {
    /// Changes only under the init mutex.
    std::atomic<LibraryState> library_state{LibraryState::not_started};
    /// Set by a console signal. It ends the library's usable life in this process.
    std::atomic<bool> signal_received{false};
    /// Taken anew at each start-up, so that it is right in a forked child too.
    std::atomic<uint32_t> process_id{0};
};

inline LibraryContext& library_context()
{
    static constinit LibraryContext context;
    return context;
}

} // namespace kestrova
