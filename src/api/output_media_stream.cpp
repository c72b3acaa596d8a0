// Creating a media output stream and asking for its addresses, in both families.
#include "api/export_frame.h"
#include "api/output_lookup.h"
#include "api/output_media_conversion.h"
#include "api/output_media_verifier.h"

using namespace kestrova;

namespace {

/// Where every create ends, and under the name of the first.
kvx_status_t create_media_stream(const kvx_out_stream_params& params, kvx_stream_id& id)
{
    return run_export(
        Gates::none, Ladder::full, [&] { return tx_registry()->add_session(params, id); },
        "kvx_out_create_stream");
}

using AddressQuery = kvx_status_t (SessionTX::*)(uint32_t, sockaddr_in&) const;

kvx_status_t get_address(const kvn_output_media_context* context, sockaddr_in* address, AddressQuery query)
{
    if (is_missing(context, "(const void *)context"))
        return KVX_ERR_PARAM_1;
    const auto* const session = static_cast<const SessionTX*>(context->session);
    if (!session) {
        if (verification_enabled())
            KV_LOG_AS("kvn_output_media_get_address_verify", critical,
                      "The media output-stream context is not referring any existing stream.");
        return KVX_ERR_PARAM_1;
    }
    if (is_missing(address, "(const void *)address"))
        return KVX_ERR_PARAM_2;
    return (session->*query)(context->block, *address);
}

} // namespace

kvx_status_t kvx_out_create_stream(const char* sdp_chr, const kvx_buffer_attr* buffer_attr,
                                   const kvx_qos_attr* qos, uint32_t packets_per_frame,
                                   uint32_t media_block_index, kvx_stream_id* stream_id)
{
    return run_export(Gates::signal_and_state, Ladder::full, [&](const char* name) {
        if (verification_enabled()) {
            if (const kvx_status_t status =
                    kvx_out_create_stream_verify(sdp_chr, buffer_attr, qos, stream_id))
                return bad_argument(status, name);
        }
        if (!qos)
            return KVX_ERR_PARAM_3;
        if (!stream_id)
            return KVX_ERR_PARAM_6;

        kvx_out_stream_params params{};
        params.sdp_chr = sdp_chr;
        params.buffer_attr = buffer_attr;
        params.qos = qos;
        params.packets_per_frame = packets_per_frame;
        params.media_block_index = media_block_index;
        return create_media_stream(params, *stream_id);
    });
}

kvx_status_t kvx_out_create_stream_ex(const kvx_out_stream_params* params, kvx_stream_id* stream_id)
{
    return run_export(Gates::signal_and_state, Ladder::full, [&](const char* name) {
        if (is_missing(params, "(void *)params"))
            return bad_argument(KVX_ERR_PARAM_1, name);
        if (is_missing(stream_id, "(void *)stream_id"))
            return bad_argument(KVX_ERR_PARAM_2, name);
        if (verification_enabled()) {
            if (const kvx_status_t status = kvx_out_create_stream_verify(params->sdp_chr, params->buffer_attr,
                                                                         params->qos, stream_id))
                return bad_argument(status, name);
        }
        if (params->source_ports && params->source_port_count > KVX_MAX_REDUNDANT_STREAMS) {
            KV_LOG_AS(name, critical, "failure, maximum supported redundant streams is {}",
                      KVX_MAX_REDUNDANT_STREAMS);
            return KVX_ERR_PARAM_1;
        }
        return create_media_stream(*params, *stream_id);
    });
}

kvx_status_t kvn_output_media_create_stream_v1(const kvn_output_media_stream_params* stream,
                                               kvx_stream_id* id)
{
    return run_export(Gates::state, Ladder::full, [&] {
        if (is_missing(stream, "(const void *)stream"))
            return KVX_ERR_PARAM_1;
        if (is_missing(id, "(const void *)id"))
            return KVX_ERR_PARAM_2;
        if (is_missing(stream->media.sdp, "(void *)stream->media.sdp") ||
            is_missing(stream->mem.blocks, "(void *)stream->mem.blocks"))
            return KVX_ERR_PARAM_1;
        if (verification_enabled() && kvn_output_media_create_stream_verify(*stream) != KVX_OK)
            return KVX_ERR_PARAM_1;
        if (stream->sub_block_count == 0 || stream->sub_block_count > KVX_MAX_SUB_BLOCKS)
            return KVX_ERR_PARAM_1;

        kvx_out_stream_params params{};
        kvx_buffer_attr buffer_attr{};
        kvx_qos_attr qos{};
        const auto blocks = convert_media_stream_descriptor(*stream, params, buffer_attr, qos);
        return create_media_stream(params, *id);
    });
}

kvx_status_t kvx_out_query_address(kvx_stream_id id, uint32_t media_block_index, sockaddr_in* local_addr,
                                   sockaddr_in* remote_addr)
{
    return run_export(Gates::signal_and_state, Ladder::parameter, [&](const char* name) {
        return with_tx_session(id, name, [&](const SessionTX& session) {
            if (!local_addr && !remote_addr)
                return KVX_ERR_INVALID_ARGUMENT;

            // The caller gets both addresses or neither.
            sockaddr_in local{};
            sockaddr_in remote{};
            kvx_status_t status = local_addr ? session.get_source_address(media_block_index, local) : KVX_OK;
            if (status == KVX_OK && remote_addr)
                status = session.get_destination_address(media_block_index, remote);
            if (status == KVX_OK && local_addr)
                *local_addr = local;
            if (status == KVX_OK && remote_addr)
                *remote_addr = remote;
            return status;
        });
    });
}

void kvn_output_media_init_context_v1(kvn_output_media_context* context, kvx_stream_id id)
{
    if (!context)
        return;
    *context = {};
    if (library_ready())
        context->session = session_to_bind<SessionTX>(id);
    else
        KV_LOG(error, "Failed to initialize the context for the media stream #{}.", id);
}

void kvn_output_media_set_context_block_v1(kvn_output_media_context* context, uint32_t block)
{
    if (context)
        context->block = block;
}

kvx_status_t kvn_output_media_get_local_address_v1(const kvn_output_media_context* context,
                                                   sockaddr_in* address)
{
    return run_export(Gates::state, Ladder::versioned_address,
                      [&] { return get_address(context, address, &SessionTX::get_source_address); });
}

kvx_status_t kvn_output_media_get_remote_address_v1(const kvn_output_media_context* context,
                                                    sockaddr_in* address)
{
    return run_export(Gates::state, Ladder::versioned_address,
                      [&] { return get_address(context, address, &SessionTX::get_destination_address); });
}
