// Creating a generic output stream and changing its rate, in both families.
#include "api/export_frame.h"
#include "api/output_lookup.h"
#include "api/param_verifier.h"
#include "tx/session_tx_generic.h"

using namespace kestrova;

namespace {

bool passes_verification(const kvn_output_gen_stream_params& stream)
{
    const auto is_ipv4 = [](const sockaddr_in& address, const char* name) {
        return kvx_api_param_verifier(&address, AddressCheck::family_only, name) == KVX_OK;
    };
    const auto& network = stream.network;

    if (!is_ipv4(network.local, "(const sockaddr_in*)(void*)&stream->network.local"))
        return false;
    if ((stream.flags & KVX_OUT_STREAM_REM_ADDR) &&
        !is_ipv4(network.remote, "(const sockaddr_in*)(void*)&stream->network.remote"))
        return false;
    if ((stream.flags & KVX_OUT_STREAM_QOS) &&
        qos_verify(network.qos, Qos::required, "&stream->network.qos") != KVX_OK)
        return false;
    if ((stream.flags & KVX_OUT_STREAM_ECN) && network.ecn > KVX_MAX_ECN)
        return false;
    return !(stream.flags & KVX_OUT_STREAM_MAX_IOVEC) || stream.max_sub_blocks <= KVX_MAX_SUB_BLOCKS;
}

} // namespace

kvx_status_t kvx_out_create_gen_stream(const kvx_out_gen_stream_params* params, kvx_stream_id* stream_id)
{
    return run_export(Gates::signal_and_state, Ladder::full, [&] {
        if (!params)
            return KVX_ERR_PARAM_1;
        if (!stream_id)
            return KVX_ERR_PARAM_2;
        if (is_missing(params->local_addr, "(void *)params->local_addr"))
            return KVX_ERR_PARAM_1;
        return tx_registry()->add_session(*params, *stream_id);
    });
}

kvx_status_t kvn_output_gen_create_stream_v1(const kvn_output_gen_stream_params* stream, kvx_stream_id* id)
{
    return run_export(Gates::state, Ladder::full, [&] {
        if (is_missing(id, "(const void *)id"))
            return KVX_ERR_PARAM_2;
        if (is_missing(stream, "(const void *)stream"))
            return KVX_ERR_PARAM_1;
        if (verification_enabled() && !passes_verification(*stream))
            return KVX_ERR_PARAM_1;
        return tx_registry()->add_session(*stream, *id);
    });
}

kvx_status_t kvx_out_modify_gen_stream_rate(kvx_stream_id id, const kvn_output_gen_rate* rate)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        if (!rate)
            KV_LOG_AS(name, info, "new rate is null, full bandwidth will be enabled");
        return modify_tx_session(id, name, [&](SessionTX& session) {
            if (!dynamic_cast<SessionTxGeneric*>(&session)) {
                KV_LOG_AS(name, error, "stream_id {} is not Generic, allowed only for generic streams", id);
                return KVX_ERR_WRONG_STREAM_KIND;
            }
            return session.change_rate(rate ? *rate : kvn_output_gen_rate{});
        });
    });
}

kvx_status_t kvn_output_gen_update_rate_v1(kvx_stream_id id, const kvn_output_gen_rate* rate)
{
    return kvx_out_modify_gen_stream_rate(id, rate);
}
