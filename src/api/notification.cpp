// Event channels and notification requests, for input and output streams and in both families.
#include "api/export_frame.h"
#include "api/input_lookup.h"
#include "api/output_lookup.h"
#include "core/log.h"
#include "runtime/stream_id.h"

#include <kestrova/notification.h>

using namespace kestrova;

namespace {

/// Runs `work` on the stream of either direction.
template <typename Work>
kvx_status_t with_session(kvx_stream_id id, const char* name, Work&& work)
{
    // The id alone tells the direction. Both calls are compiled, so `work` has to accept either
    // session class, which is why the callers pass lambdas that take auto&.
    return is_receive_id(id) ? with_rx_session(id, name, work) : with_tx_session(id, name, work);
}

kvx_status_t request_notification(kvx_stream_id id, OVERLAPPED* overlapped)
{
    constexpr const char* name = "request_notification";
    return with_session(id, name, [&](auto& session) {
        // Tested only once the session is found, so an unknown id together with a null pointer
        // gives KVX_ERR_PARAM_1.
        if (!overlapped) {
            KV_LOG_AS(name, debug, "ptr_overlapped is null");
            return KVX_ERR_PARAM_2;
        }
        return session.request_notification(overlapped);
    });
}

} // namespace

kvx_status_t kvx_get_event_channel(kvx_stream_id id, HANDLE* event_channel)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        // Here the pointer is tested before the lookup, so a null wins over an unknown id, the
        // reverse of request_notification.
        if (!event_channel) {
            KV_LOG_AS(name, debug, "event_channel is null");
            return KVX_ERR_PARAM_2;
        }
        return with_session(id, name,
                            [&](auto& session) { return session.get_event_channel(event_channel); });
    });
}

kvx_status_t kvx_request_notification(kvx_stream_id id, OVERLAPPED* overlapped)
{
    return run_export(Gates::signal_and_state, Ladder::minimal,
                      [&] { return request_notification(id, overlapped); });
}

void kvn_init_event_channel_v1(kvn_event_channel_params* channel, kvx_stream_id id)
{
    if (channel)
        *channel = {.id = id};
}

void kvn_set_event_channel_handle_v1(kvn_event_channel_params* channel, HANDLE* handle)
{
    if (channel)
        channel->handle = handle;
}

kvx_status_t kvn_establish_event_channel_v1(const kvn_event_channel_params* channel)
{
    return run_export(Gates::state, Ladder::minimal, [&] {
        if (is_missing(channel, "(const void*)channel"))
            return KVX_ERR_PARAM_1;
        if (verification_enabled() && is_missing(channel->handle, "(const void*)_channel->handle"))
            return KVX_ERR_PARAM_2;
        // With verification off, a null handle is caught in this call and gives KVX_ERR_PARAM_2
        // all the same.
        return kvx_get_event_channel(channel->id, channel->handle);
    });
}

void kvn_init_notification_v1(kvn_notification_params* notification, kvx_stream_id id)
{
    if (notification)
        *notification = {.id = id};
}

void kvn_set_notification_overlapped_v1(kvn_notification_params* notification, OVERLAPPED* overlapped)
{
    if (notification)
        notification->overlapped = overlapped;
}

kvx_status_t kvn_request_notification_v1(const kvn_notification_params* notification)
{
    return run_export(Gates::state, Ladder::minimal, [&] {
        if (is_missing(notification, "(const void*)notification"))
            return KVX_ERR_PARAM_1;
        if (verification_enabled() &&
            is_missing(notification->overlapped, "(const void*)_notification->overlapped"))
            return KVX_ERR_PARAM_2;
        // Calls the shared helper, not kvx_request_notification, so the signal gate of that export
        // isn't applied, whereas kvn_establish_event_channel_v1 does go through its older
        // counterpart. The helper also refuses a null pointer when verification is off.
        return request_notification(notification->id, notification->overlapped);
    });
}
