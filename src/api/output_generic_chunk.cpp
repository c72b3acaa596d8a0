// Sending on a generic output stream: a list of packets at once (legacy), or packet by packet through a
// handle (versioned).
#include "api/export_frame.h"
#include "api/output_lookup.h"
#include "api/send_time.h"
#include "tx/session_tx_generic.h"

using namespace kestrova;

namespace {

SessionTxGeneric* session_of(const kvn_output_gen_chunk_handle& chunk)
{
    return static_cast<SessionTxGeneric*>(chunk.session);
}

void unbind(kvn_output_gen_chunk_handle& chunk)
{
    chunk.reserved = 0;
    chunk.session = nullptr;
    chunk.chunk = nullptr;
    chunk.gather_index = 0;
    chunk.remote_addr.sin_family = AF_UNSPEC;
}

kvx_status_t refuse_unbound_handle(kvn_output_gen_chunk_handle& chunk, const char* export_name)
{
    KV_LOG_AS(export_name, critical, "Can't get next generic-sender chunk, the stream is not initialized.");
    unbind(chunk);
    return KVX_ERR_PARAM_1;
}

/// With verification off it is the session that refuses a handle without a chunk, silently.
bool lacks_chunk(const kvn_output_gen_chunk_handle* chunk)
{
    return is_missing(chunk, "chunk") || (verification_enabled() && is_missing(chunk->chunk, "chunk"));
}

} // namespace

kvx_status_t kvx_out_commit_chunk(kvx_stream_id id, uint64_t send_time, const GenChunk* chunk, uint32_t flags)
{
    return kvx_out_commit_chunk_to(id, send_time, chunk, flags, nullptr);
}

kvx_status_t kvx_out_commit_chunk_to(kvx_stream_id id, uint64_t send_time, const GenChunk* chunk,
                                     uint32_t flags, const sockaddr* to_addr)
{
    return run_export(Gates::signal_and_state, Ladder::generic_commit, [&](const char* name) {
        const std::shared_ptr<SessionTX> session = find_tx_session(id, name);
        if (!session)
            return KVX_ERR_UNKNOWN_STREAM;

        const SendTime send = resolve_send_time(session->clock(), send_time, flags);
        if (send.has_passed) {
            KV_LOG_AS(name, warning, "id {} timeout {} is in the past, now time is {}", id, send_time,
                      send.now);
            return KVX_ERR_PARAM_2;
        }
        if (!chunk) {
            KV_LOG_AS(name, warning, "chunk is not provided on commit for id {}", id);
            return KVX_ERR_PARAM_3;
        }
        if (!to_addr && !session->has_remote_address()) {
            KV_LOG_AS(name, warning, "to_addr is not provided on commit for not connected id {}", id);
            return KVX_ERR_PARAM_4;
        }
        return session->commit_generic(send.time, *chunk, to_addr);
    });
}

void kvn_output_gen_init_chunk_handle_v1(kvn_output_gen_chunk_handle* chunk, kvx_stream_id id)
{
    if (!chunk)
        return;
    unbind(*chunk);
    if (library_ready())
        chunk->session = session_to_bind<SessionTxGeneric>(id);
    else
        KV_LOG(error, "Failed to initialize the get-next-chunk cursor for the generic stream #{}.", id);
}

kvx_status_t kvn_output_gen_get_next_chunk_v1(kvn_output_gen_chunk_handle* chunk)
{
    return run_export(Gates::state, Ladder::transmit_chunk, [&](const char* name) {
        if (is_missing(chunk, "chunk"))
            return KVX_ERR_PARAM_1;
        SessionTxGeneric* const session = session_of(*chunk);
        return session ? session->get_next_chunk(*chunk) : refuse_unbound_handle(*chunk, name);
    });
}

void kvn_output_gen_set_chunk_remote_addr_v1(kvn_output_gen_chunk_handle* chunk, const sockaddr_in* address)
{
    if (chunk && address)
        chunk->remote_addr = *address;
}

kvx_status_t kvn_output_gen_append_packet_to_chunk_v1(kvn_output_gen_chunk_handle* chunk,
                                                      const kvn_mem_region* sub_blocks, size_t count)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        if (lacks_chunk(chunk))
            return KVX_ERR_PARAM_1;
        if (count == 0 || count > KVX_MAX_SUB_BLOCKS)
            return KVX_ERR_PARAM_3;
        SessionTxGeneric* const session = session_of(*chunk);
        if (!session)
            return refuse_unbound_handle(*chunk, name);
        if (is_missing(sub_blocks, "sub_blocks"))
            return KVX_ERR_PARAM_2;
        return session->append_packet(*chunk, {sub_blocks, count});
    });
}

kvx_status_t kvn_output_gen_commit_chunk_v1(kvn_output_gen_chunk_handle* chunk, uint64_t send_time)
{
    return run_export(Gates::state, Ladder::generic_commit, [&](const char* name) {
        if (lacks_chunk(chunk))
            return KVX_ERR_PARAM_1;
        SessionTxGeneric* const session = session_of(*chunk);
        return session ? session->commit_chunk(*chunk, send_time) : refuse_unbound_handle(*chunk, name);
    });
}
