/*
 * Sleeping until a stream has new completions (packets received, chunks sent) instead of polling for them.
 *
 * Get the stream's event channel once. Then, whenever the stream has nothing for you, request a notification
 * and wait. One request is good for one event, so request again before each wait.
 *
 * - On Windows the channel is an overlapped file handle, and the request completes the OVERLAPPED that it was
 *   given: wait on its event, with GetOverlappedResult(), or on a completion port.
 * - On Linux the channel carries a file descriptor: wait with poll() or epoll until
 *   KVX_EVENT_CHANNEL_FD(channel) is readable. Neither read nor close it. The request still takes an
 *   OVERLAPPED, which host.h declares.
 *
 * The channel is valid while the stream exists; an input stream has one from its first attached flow on. An
 * output stream with two paths has one channel for both, and a request is answered by the completion of
 * either.
 */
#ifndef KESTROVA_NOTIFICATION_H
#define KESTROVA_NOTIFICATION_H

#include "host.h"
#include "status.h"
#include "stream.h"

typedef struct kvn_event_channel_params {
    kvx_stream_id id;
    HANDLE* handle;
} kvn_event_channel_params;
KVX_ASSERT_SIZE(kvn_event_channel_params, 16);
KVX_ASSERT_OFFSET(kvn_event_channel_params, handle, 8);

typedef struct kvn_notification_params {
    kvx_stream_id id;
    OVERLAPPED* overlapped;
} kvn_notification_params;
KVX_ASSERT_SIZE(kvn_notification_params, 16);
KVX_ASSERT_OFFSET(kvn_notification_params, overlapped, 8);

/* ---- Legacy family ---- */

/**
 * Gives the event channel of an input or output stream.
 *
 * @return KVX_ERR_PARAM_1 for an unknown stream; KVX_ERR_NO_FLOW before an input stream's first flow.
 */
KVX_API kvx_status_t kvx_get_event_channel(kvx_stream_id id, HANDLE* event_channel);

/**
 * Asks for one event at the stream's next completion. `overlapped` is required, and must stay valid until the
 * event has come or the stream is destroyed. The statuses are those of kvx_get_event_channel().
 */
KVX_API kvx_status_t kvx_request_notification(kvx_stream_id id, OVERLAPPED* overlapped);

/* ---- Versioned family ---- */

/** Begins the query for a stream's event channel. */
KVX_API void kvn_init_event_channel_v1(kvn_event_channel_params* channel, kvx_stream_id id);

/** Says where the channel is to be written. Required. */
KVX_API void kvn_set_event_channel_handle_v1(kvn_event_channel_params* channel, HANDLE* handle);

/** kvx_get_event_channel() for that query. */
KVX_API kvx_status_t kvn_establish_event_channel_v1(const kvn_event_channel_params* channel);

/** Begins a notification request for a stream. It can be made any number of times. */
KVX_API void kvn_init_notification_v1(kvn_notification_params* notification, kvx_stream_id id);

/** Sets the record that stands for the request. Required. */
KVX_API void kvn_set_notification_overlapped_v1(kvn_notification_params* notification,
                                                OVERLAPPED* overlapped);

/** As kvx_request_notification(). */
KVX_API kvx_status_t kvn_request_notification_v1(const kvn_notification_params* notification);

#endif
