// The collector that moves every session's statistics into shared memory, each 100 ms, on the high-priority
// thread. Without KESTROVA_ENABLE_STATISTICS there is none, and these functions do nothing.
#pragma once

namespace kestrova {

/// Deletes the collector of an earlier start-up with its sections, and makes a new one if statistics are on.
void create_statistics_collector();

/// Makes the sections and starts collecting. A failure is only logged.
void start_statistics();

/// Moves the collector's timer onto the time scale of a newly chosen library clock.
void restart_statistics_timer();

/// When this returns, nothing reads the stream registries any more. The sections stay for the monitor.
void stop_statistics();

/// Writes every stream's summary, and nothing after it. Safe on any thread at any time.
void flush_final_stats();

} // namespace kestrova
