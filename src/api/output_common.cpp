// The exports that serve media and generic output streams alike.
#include "api/export_frame.h"
#include "api/output_lookup.h"

using namespace kestrova;

kvx_status_t kvx_out_query_chunk_num(kvx_stream_id id, size_t* chunk_count)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        if (!chunk_count)
            return KVX_ERR_PARAM_2;
        return with_tx_session(id, name, [&](const SessionTX& session) {
            *chunk_count = session.chunk_count();
            return KVX_OK;
        });
    });
}

kvx_status_t kvx_out_modify_common_stream_qos_dscp(kvx_stream_id id, uint8_t dscp)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        if (dscp > KVX_MAX_DSCP) {
            KV_LOG_AS(name, critical, "DSCP is out of range");
            return KVX_ERR_PARAM_2;
        }
        return modify_tx_session(id, name, [&](SessionTX& session) {
            session.update_dscp(dscp);
            return KVX_OK;
        });
    });
}

kvx_status_t kvx_out_modify_common_stream_ecn(kvx_stream_id id, uint8_t ecn)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        if (ecn > KVX_MAX_ECN) {
            KV_LOG_AS(name, critical, "ECN is out of range");
            return KVX_ERR_PARAM_2;
        }
        return modify_tx_session(id, name, [&](SessionTX& session) {
            session.update_ecn(ecn);
            return KVX_OK;
        });
    });
}

kvx_status_t kvx_out_destroy_stream(kvx_stream_id id)
{
    return run_export(Gates::state, Ladder::minimal, [&] { return tx_registry()->remove_session(id); });
}

kvx_status_t kvn_output_get_chunk_count_v1(kvx_stream_id id, size_t* chunk_count)
{
    return kvx_out_query_chunk_num(id, chunk_count);
}

kvx_status_t kvn_output_update_dscp_v1(kvx_stream_id id, uint8_t dscp)
{
    return kvx_out_modify_common_stream_qos_dscp(id, dscp);
}

kvx_status_t kvn_output_update_ecn_v1(kvx_stream_id id, uint8_t ecn)
{
    return kvx_out_modify_common_stream_ecn(id, ecn);
}

kvx_status_t kvn_output_media_destroy_stream_v1(kvx_stream_id id)
{
    return kvx_out_destroy_stream(id);
}

kvx_status_t kvn_output_gen_destroy_stream_v1(kvx_stream_id id)
{
    return kvx_out_destroy_stream(id);
}
