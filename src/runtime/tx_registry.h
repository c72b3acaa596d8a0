// The transmit registry: every output stream under its id, and the groups of the streams that have one frame
// period.
#pragma once

#include "runtime/session_collection.h"
#include "tx/session_tx.h"
#include "tx/session_tx_group.h"
#include "util/process_wide.h"

#include <kestrova/kestrova.h>

#include <memory>
#include <unordered_map>

namespace kestrova {

class TxRegistry : public SessionCollection<SessionTX, Direction::transmit> {
public:
    /// Each writes `id` only on success, and lets through what a session throws for bad parameters.
    kvx_status_t add_session(const kvx_out_stream_params& params, kvx_stream_id& id);
    kvx_status_t add_session(const kvx_out_gen_stream_params& params, kvx_stream_id& id);
    kvx_status_t add_session(const kvn_output_gen_stream_params& params, kvx_stream_id& id);

    /// KVX_ERR_BUSY while chunks are in flight or with the application. A stream that is refused stays
    /// usable.
    kvx_status_t remove_session(kvx_stream_id id);

private:
    template <typename Session, typename Params>
    kvx_status_t add_session(const Params& params, kvx_stream_id& id);

    void add_tx_session_to_map(size_t slot, std::shared_ptr<SessionTX> session);

    /// Touched only under the registry mutex. A member reaches its group by a pointer of its own, which stays
    /// good because the map neither moves a group nor ever loses one.
    std::unordered_map<double, SessionTxGroup> groups_;
};

/// Exists from start-up to clean-up.
inline std::unique_ptr<TxRegistry>& tx_registry()
{
    return process_wide<std::unique_ptr<TxRegistry>>();
}

} // namespace kestrova
