// Reading an input stream chunk by chunk, in both families.
#include "api/export_frame.h"
#include "api/input_lookup.h"
#include "core/log.h"

#include <kestrova/input_chunk.h>

using namespace kestrova;

namespace {

/// No session outlives clean-up, though a handle may.
SessionRX* session_of(const kvn_input_chunk_handle* chunk)
{
    return chunk && library_ready() ? static_cast<SessionRX*>(chunk->session) : nullptr;
}

} // namespace

kvx_status_t kvx_in_get_next_chunk(kvx_stream_id id, size_t min_chunk_size_in_strides,
                                   size_t max_chunk_size_in_strides, int32_t timeout_us, uint32_t /*flags*/,
                                   kvx_in_completion* rx_completion)
{
    return run_export(Gates::signal_and_state, Ladder::receive_chunk, [&](const char* name) {
        return with_rx_session(id, name, [&](SessionRX& session) {
            if (!rx_completion) {
                KV_LOG_AS(name, debug, "rx_completion is null");
                return KVX_ERR_PARAM_6;
            }
            if (max_chunk_size_in_strides < min_chunk_size_in_strides) {
                KV_LOG_AS(name, debug, "min_chunk_size_in_strides is bigger than max_chunk_size_in_strides");
                return KVX_ERR_PARAM_2;
            }
            session.set_moderation({min_chunk_size_in_strides, max_chunk_size_in_strides, timeout_us});
            const kvx_status_t status = session.kvx_in_get_next_chunk(rx_completion);
            rx_completion->packet_info = session.get_packet_info();
            return status;
        });
    });
}

kvx_status_t kvn_input_set_completion_moderation_v1(kvx_stream_id id, size_t min_count, size_t max_count,
                                                    int32_t timeout_us)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        const std::shared_ptr<SessionRX> session = rx_registry()->find_session(id);
        if (is_missing(session.get(), "id"))
            return KVX_ERR_PARAM_1;
        if (max_count < min_count) {
            KV_LOG_AS(name, debug, "Value min_count shall not be bigger than max_count");
            return KVX_ERR_PARAM_2;
        }
        session->set_moderation({min_count, max_count, timeout_us});
        return KVX_OK;
    });
}

void kvn_input_init_chunk_handle_v1(kvn_input_chunk_handle* chunk, kvx_stream_id id)
{
    const bool ready = library_ready();
    if (chunk)
        chunk->session = ready ? rx_registry()->find_session(id).get() : nullptr;
    if (!chunk || !ready)
        KV_LOG(error, "Failed to initialize the get-next-chunk handle for the Input Stream #{}.", id);
}

kvx_status_t kvn_input_get_next_chunk_v1(kvn_input_chunk_handle* chunk)
{
    return run_export(Gates::signal_and_state, Ladder::receive_chunk, [&](const char* name) {
        if (is_missing(chunk, "chunk"))
            return KVX_ERR_PARAM_1;
        SessionRX* const session = session_of(chunk);
        if (!session) {
            KV_LOG_AS(name, debug, "Can't get next receiver chunk, the stream is not initialized.");
            return KVX_ERR_PARAM_1;
        }
        return session->kvx_in_get_next_chunk(nullptr);
    });
}

const kvn_input_completion* kvn_input_get_chunk_completion_v1(const kvn_input_chunk_handle* chunk)
{
    const SessionRX* const session = session_of(chunk);
    return session ? &session->completion() : nullptr;
}

const kvx_in_packet_info* kvn_input_get_packet_info_v1(const kvn_input_chunk_handle* chunk, size_t index)
{
    const SessionRX* const session = session_of(chunk);
    const kvx_in_packet_info* const entries = session ? session->get_packet_info() : nullptr;
    return entries ? entries + index : nullptr;
}
