// Attaching flows to an input stream and detaching them, in both families.
#include "api/export_frame.h"
#include "api/input_lookup.h"
#include "api/input_verifier.h"
#include "core/log.h"

#include <kestrova/input_flow.h>

using namespace kestrova;

namespace {

/// Runs `work` on the session once there is both a session and a flow.
template <typename Work>
kvx_status_t with_session_and_flow(kvx_stream_id id, const void* flow_attr, const char* name, Work&& work)
{
    return with_rx_session(id, name, [&](SessionRX& session) -> kvx_status_t {
        if (!flow_attr) {
            KV_LOG_AS(name, debug, "flow_attr is null");
            return KVX_ERR_PARAM_2;
        }
        return work(session);
    });
}

bool fails_verification(const kvx_in_flow_attr* flow_attr)
{
    return verification_enabled() &&
           (is_missing(flow_attr, "(void *)flow_attr") || kvx_api_param_verifier(*flow_attr) != KVX_OK);
}

/// What a versioned export checks before it hands over to the legacy one.
kvx_status_t versioned_flow_verify(const kvn_input_flow* flow)
{
    if (!verification_enabled())
        return KVX_OK;
    if (!library_ready())
        return KVX_ERR_NOT_STARTED;
    return is_missing(flow, "flow") ? KVX_ERR_PARAM_1 : KVX_OK;
}

} // namespace

kvx_status_t kvx_in_attach_flow(kvx_stream_id id, const kvx_in_flow_attr* flow_attr)
{
    return run_export(Gates::signal_and_state, Ladder::parameter, [&](const char* name) {
        if (fails_verification(flow_attr))
            return bad_argument(KVX_ERR_PARAM_2, name);
        return with_session_and_flow(id, flow_attr, name, [&](SessionRX& session) {
            if (flow_attr->local_addr.sin_port == 0) {
                KV_LOG_AS(name, debug, "invalid local port 0");
                return KVX_ERR_PARAM_2;
            }
            return session.attach_flow(*flow_attr);
        });
    });
}

kvx_status_t kvx_in_detach_flow(kvx_stream_id id, const kvx_in_flow_attr* flow_attr)
{
    return run_export(Gates::state, Ladder::parameter, [&](const char* name) {
        if (fails_verification(flow_attr))
            return bad_argument(KVX_ERR_PARAM_2, name);
        return with_session_and_flow(id, flow_attr, name,
                                     [&](SessionRX& session) { return session.detach_flow(*flow_attr); });
    });
}

kvx_status_t kvx_in_attach_flow_ex(kvx_stream_id id, const kvx_in_flow_attr_ex* flow_attr)
{
    return run_export(Gates::signal_and_state, Ladder::parameter, [&](const char* name) {
        return with_session_and_flow(id, flow_attr, name,
                                     [&](SessionRX& session) { return session.attach_flow_ex(*flow_attr); });
    });
}

kvx_status_t kvx_in_detach_flow_ex(kvx_stream_id id, const kvx_in_flow_attr_ex* flow_attr)
{
    return run_export(Gates::state, Ladder::parameter, [&](const char* name) {
        return with_session_and_flow(id, flow_attr, name,
                                     [&](SessionRX& session) { return session.detach_flow_ex(*flow_attr); });
    });
}

kvx_status_t kvn_input_attach_flow_v1(kvx_stream_id id, const kvn_input_flow* flow)
{
    if (const auto status = versioned_flow_verify(flow))
        return status;
    return kvx_in_attach_flow(id, flow);
}

kvx_status_t kvn_input_detach_flow_v1(kvx_stream_id id, const kvn_input_flow* flow)
{
    if (const auto status = versioned_flow_verify(flow))
        return status;
    return kvx_in_detach_flow(id, flow);
}
