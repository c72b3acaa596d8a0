// The receive registry: every input stream, under its id.
#pragma once

#include "runtime/session_collection.h"
#include "rx/session_rx.h"
#include "util/process_wide.h"

#include <kestrova/kestrova.h>

#include <memory>

namespace kestrova {

class RxRegistry : public SessionCollection<SessionRX, Direction::receive> {
public:
    /// Writes `id` as soon as a slot is found, even if the stream then fails.
    kvx_status_t add_session(uint32_t rx_type, const sockaddr_in& nic_address, kvx_in_buffer_attr& attr,
                             uint32_t timestamp_format, uint32_t flags, kvx_stream_id& id);

    /// A receive stream is never busy.
    kvx_status_t remove_session(kvx_stream_id id);
};

/// Exists from start-up to clean-up.
inline std::unique_ptr<RxRegistry>& rx_registry()
{
    return process_wide<std::unique_ptr<RxRegistry>>();
}

} // namespace kestrova
