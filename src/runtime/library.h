// Start-up and clean-up: the one place that knows in which order the process-wide objects come and go.
#pragma once

#include "core/thread_affinity.h"

#include <kestrova/status.h>

#include <optional>

namespace kestrova {

const char* version_text();

struct StartupRequest {
    bool handle_signals = false;
    /// For the high-priority thread.
    std::optional<CpuMask> cpu_mask;
};

/// A start-up that fails leaves nothing behind. `status_of_exception` is called inside the handler of an
/// exception that ends it, while there is still a logger.
kvx_status_t start_library(const StartupRequest& request, kvx_status_t (*status_of_exception)());

/// KVX_ERR_BUSY while a stream exists.
kvx_status_t clean_up_library();

} // namespace kestrova
