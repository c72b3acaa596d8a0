// The control plane's own trace lines: written to the standard error stream, gated by QLAM_TRACELEVEL.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

namespace qlam {

/// Negative until the environment has given a level; from then on the environment is not read again.
inline std::atomic<int> g_trace_level{-1};

/// The text of QLAM_TRACELEVEL; empty when it is not set.
std::string get_trace_env();

/// Whether the trace level is above `threshold`.
bool trace_enabled(int threshold);

} // namespace qlam

// One call for each line, so that the lines of different threads do not mix.
#define QLAM_LINE(threshold, prefix, format, ...)                                                            \
    do {                                                                                                     \
        if (::qlam::trace_enabled(threshold))                                                                \
            std::fprintf(stderr, prefix format "\n" __VA_OPT__(, ) __VA_ARGS__);                             \
    } while (false)

#define QLAM_FATAL(...) QLAM_LINE(0, "[    FATAL ] ", __VA_ARGS__)
#define QLAM_ERROR(...) QLAM_LINE(1, "[    ERROR ] ", __VA_ARGS__)
#define QLAM_WARN(...) QLAM_LINE(2, "[     WARN ] ", __VA_ARGS__)
#define QLAM_TRACE(...) QLAM_LINE(4, "[    TRACE ] ", __VA_ARGS__)
