// How an output export gets from a stream id to its session.
#pragma once

#include "core/log.h"
#include "runtime/tx_registry.h"

namespace kestrova {

/// Empty, after a line under the export's name, when the id names no output stream.
inline std::shared_ptr<SessionTX> find_tx_session(kvx_stream_id id, const char* export_name)
{
    std::shared_ptr<SessionTX> session = tx_registry()->find_session(id);
    if (!session) [[unlikely]]
        KV_LOG_AS(export_name, debug, "id {} wasn't found in map", id);
    return session;
}

/// Runs `work` on the stream, which is kept alive meanwhile.
template <typename Work>
kvx_status_t with_tx_session(kvx_stream_id id, const char* export_name, Work&& work)
{
    const std::shared_ptr<SessionTX> session = find_tx_session(id, export_name);
    return session ? work(*session) : KVX_ERR_PARAM_1;
}

/// The same for the exports that change a stream's settings, which word their line differently.
template <typename Work>
kvx_status_t modify_tx_session(kvx_stream_id id, const char* export_name, Work&& work)
{
    if (const std::shared_ptr<SessionTX> session = tx_registry()->find_session(id))
        return work(*session);
    KV_LOG_AS(export_name, debug, "stream_id {} wasn't created", id);
    return KVX_ERR_PARAM_1;
}

/// What a handle or a context keeps: no reference, and null unless the id names a stream of that kind.
template <typename Session>
Session* session_to_bind(kvx_stream_id id)
{
    return dynamic_cast<Session*>(tx_registry()->find_session(id).get());
}

} // namespace kestrova
