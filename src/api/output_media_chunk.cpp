// Driving a media output stream chunk by chunk, in both families.
#include "api/export_frame.h"
#include "api/output_lookup.h"
#include "api/send_time.h"
#include "tx/session_tx_media.h"

using namespace kestrova;

namespace {

/// Both commits end here, and under the name of the first.
kvx_status_t commit_media_chunk(SessionTX& session, uint64_t send_time, uint32_t flags)
{
    const auto commit = [&](const char* name) {
        const SendTime send = resolve_send_time(session.clock(), send_time, flags);
        if (send.has_passed) {
            KV_LOG_AS(name, warning, "Media-stream commit timeout {} is in the past, now time is {}",
                      send_time, send.now);
            return KVX_ERR_PARAM_2;
        }
        return session.commit(send.time, flags);
    };
    return run_export(Gates::none, Ladder::media_commit, commit, "kvx_out_commit");
}

SessionTxMedia* session_of(const kvn_output_media_chunk_handle* chunk)
{
    return chunk ? static_cast<SessionTxMedia*>(chunk->session) : nullptr;
}

kvx_status_t refuse_unbound_handle(const char* export_name)
{
    KV_LOG_AS(export_name, critical, "Can't get next media-sender chunk, the stream is not initialized.");
    return KVX_ERR_PARAM_1;
}

} // namespace

kvx_status_t kvx_out_get_next_chunk(kvx_stream_id id, void** data_ptr, void** app_hdr_ptr)
{
    return run_export(Gates::signal_and_state, Ladder::transmit_chunk, [&](const char* name) {
        return with_tx_session(id, name, [&](SessionTX& session) {
            if (!data_ptr) {
                KV_LOG_AS(name, debug, "data_ptr is null");
                return KVX_ERR_PARAM_2;
            }
            return session.getNextChunk(data_ptr, app_hdr_ptr);
        });
    });
}

kvx_status_t kvx_out_get_next_chunk_dynamic(kvx_stream_id id, void** data_ptr, void** app_hdr_ptr,
                                            size_t chunk_size_in_strides, uint16_t** data_size_arr,
                                            uint16_t** app_hdr_size_arr)
{
    return run_export(Gates::signal_and_state, Ladder::transmit_chunk, [&](const char* name) {
        return with_tx_session(id, name, [&](SessionTX& session) {
            if (!data_ptr) {
                KV_LOG_AS(name, debug, "data_ptr is null");
                return KVX_ERR_PARAM_2;
            }
            if (chunk_size_in_strides == 0) {
                KV_LOG_AS(name, debug, "chunks_size_in_strides is zero");
                return KVX_ERR_PARAM_4;
            }
            if (!data_size_arr) {
                KV_LOG_AS(name, debug, "data_size_arr is null");
                return KVX_ERR_PARAM_5;
            }
            return session.getNextChunk(data_ptr, app_hdr_ptr, chunk_size_in_strides, data_size_arr,
                                        app_hdr_size_arr);
        });
    });
}

kvx_status_t kvx_out_commit(kvx_stream_id id, uint64_t send_time, uint32_t flags)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        return with_tx_session(
            id, name, [&](SessionTX& session) { return commit_media_chunk(session, send_time, flags); });
    });
}

kvx_status_t kvx_out_cancel_unsent_chunks(kvx_stream_id id)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        return with_tx_session(id, name, [](SessionTX& session) { return session.cancel_unsent_chunks(); });
    });
}

kvx_status_t kvx_out_skip_chunks(kvx_stream_id id, size_t count)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        return with_tx_session(id, name,
                               [&](SessionTX& session) { return session.update_skip_chunks_state(count); });
    });
}

void kvn_output_media_init_chunk_handle_v1(kvn_output_media_chunk_handle* chunk, kvx_stream_id id)
{
    if (!chunk)
        return;
    *chunk = {};
    if (library_ready())
        chunk->session = session_to_bind<SessionTxMedia>(id);
    else
        KV_LOG(error, "Failed to initialize the get-next-chunk curser for the media stream #{}.", id);
}

kvx_status_t kvn_output_media_get_next_chunk_v1(kvn_output_media_chunk_handle* chunk)
{
    const kvx_status_t status = run_export(Gates::state, Ladder::transmit_chunk, [&](const char* name) {
        if (is_missing(chunk, "chunk"))
            return KVX_ERR_PARAM_1;
        SessionTxMedia* const session = session_of(chunk);
        return session ? session->get_next_chunk(*chunk) : refuse_unbound_handle(name);
    });
    if (status != KVX_OK && chunk)
        *chunk = {.addrs = {},
                  .packet_sizes = {},
                  .commit_flags = 0,
                  .session = chunk->session,
                  .chunk_size_in_strides = chunk->chunk_size_in_strides};
    return status;
}

kvx_status_t kvn_output_media_commit_chunk_v1(kvn_output_media_chunk_handle* chunk, uint64_t send_time)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        if (is_missing(chunk, "opaque_chunk"))
            return KVX_ERR_PARAM_1;
        SessionTxMedia* const session = session_of(chunk);
        return session ? commit_media_chunk(*session, send_time, chunk->commit_flags)
                       : refuse_unbound_handle(name);
    });
}

kvx_status_t kvn_output_media_cancel_unsent_chunks_v1(kvn_output_media_chunk_handle* chunk)
{
    SessionTxMedia* const session = session_of(chunk);
    if (!session)
        return KVX_ERR_PARAM_1;
    return run_export(Gates::state, Ladder::minimal, [&] { return session->cancel_unsent_chunks(); });
}

kvx_status_t kvn_output_media_skip_chunks_v1(kvn_output_media_chunk_handle* chunk, size_t count)
{
    SessionTxMedia* const session = session_of(chunk);
    if (!session)
        return KVX_ERR_PARAM_1;
    return run_export(Gates::state, Ladder::minimal,
                      [&] { return session->update_skip_chunks_state(count); });
}
