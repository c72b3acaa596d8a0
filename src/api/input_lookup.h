// From a stream id to the receive session, for the exports that name one.
#pragma once

#include "core/log.h"
#include "runtime/rx_registry.h"

namespace kestrova {

/// Runs `work` on the session, which lives at least that long, and returns its status.
template <typename Work>
kvx_status_t with_rx_session(kvx_stream_id id, const char* export_name, Work&& work)
{
    const std::shared_ptr<SessionRX> session = rx_registry()->find_session(id);
    if (!session) {
        KV_LOG_AS(export_name, debug, "id {} wasn't found in map", id);
        return KVX_ERR_PARAM_1;
    }
    return work(*session);
}

} // namespace kestrova
