#include "control_plane/trace.h"

#include "platform/environment.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace qlam {

std::string get_trace_env()
{
    return kestrova::platform::get_env("QLAM_TRACELEVEL");
}

bool trace_enabled(int threshold)
{
    int level = g_trace_level.load(std::memory_order_relaxed);
    if (level < 0) {
        if (const std::string text = get_trace_env(); !text.empty()) {
            level = static_cast<int>(std::clamp<long>(std::strtol(text.c_str(), nullptr, 0), -1, INT_MAX));
            g_trace_level.store(level, std::memory_order_relaxed);
        }
    }
    return level > threshold;
}

} // namespace qlam
