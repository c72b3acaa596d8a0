/* The status numbers that Kestrova's functions return. */
#ifndef KESTROVA_STATUS_H
#define KESTROVA_STATUS_H

#include <stdint.h>

typedef uint32_t kvx_status_t;

/** Success. */
#define KVX_OK 0u
/** An internal failure; the log has the cause. */
#define KVX_ERR_INTERNAL 20u
/** A generic commit named a stream that does not exist, a placement stream was given a second flow, or the
 * host could not tell the port that a stream's socket was bound to. */
#define KVX_ERR_UNKNOWN_STREAM 21u
/** Every chunk is with the application or in flight. */
#define KVX_ERR_NO_FREE_CHUNK 22u
/** A commit while the application holds no chunk. */
#define KVX_ERR_NO_CHUNK_TAKEN 23u
/** The send queue has no room, even after polling its completions. Nothing is lost: try again. */
#define KVX_ERR_SEND_QUEUE_FULL 24u
/** Memory is exhausted, or the logger could not be set up. */
#define KVX_ERR_OUT_OF_MEMORY 25u
/** The library is not started. Start-up itself answers it when GPU enabling fails. */
#define KVX_ERR_NOT_STARTED 26u
/** The device, its provider or its adapter was not found or is not supported. */
#define KVX_ERR_DEVICE_NOT_FOUND 28u
/** Streams still exist, chunks are still in flight, or a change is still pending. */
#define KVX_ERR_BUSY 29u
/** The adapter reported an error completion, lacks direct placement, or has no such completion queue. */
#define KVX_ERR_COMPLETION 31u
/** The receive stream has no flow attached. */
#define KVX_ERR_NO_FLOW 34u
/** The device's steering layout could not be created or removed, or a flow needs one that it lacks. */
#define KVX_ERR_STEERING 35u
/** A received chunk ends at a completion that the stream rejected. The stream goes on. */
#define KVX_ERR_COMPLETION_REJECTED 37u
/** The network header could not be filled: the destination's link-layer address was not resolved. */
#define KVX_ERR_NETWORK_HEADER 38u
/** Memory could not be registered with the adapter. */
#define KVX_ERR_MEMORY_REGISTRATION 39u
/** The host's socket layer did not start. */
#define KVX_ERR_SOCKET_STARTUP 100u
/** No stream slot is free, or another limited resource (a queue number, a socket) could not be had. */
#define KVX_ERR_NO_RESOURCE 200u
/** The feature, device configuration or buffer layout is not supported. */
#define KVX_ERR_NOT_SUPPORTED 300u
/** The PTP time source could not be initialised. */
#define KVX_ERR_PTP_NOT_READY 301u
/** The device has no PTP hardware real-time clock. */
#define KVX_ERR_NO_PTP_CLOCK 302u
/** Kept for its number; no call answers it. A rate change of a stream that is not generic answers
 * KVX_ERR_WRONG_STREAM_KIND. */
#define KVX_ERR_NOT_GENERIC_STREAM 303u
/** The operation does not apply to this kind of stream. */
#define KVX_ERR_WRONG_STREAM_KIND 304u
/** An invalid argument that is not tied to one parameter. */
#define KVX_ERR_INVALID_ARGUMENT 350u
/** The first to sixth parameter of the call, or a member of the record that it points to, is invalid. */
#define KVX_ERR_PARAM_1 351u
#define KVX_ERR_PARAM_2 352u
#define KVX_ERR_PARAM_3 353u
#define KVX_ERR_PARAM_4 354u
#define KVX_ERR_PARAM_5 355u
#define KVX_ERR_PARAM_6 356u
/** A console signal was received. Streams can still be destroyed and the library cleaned up. */
#define KVX_ERR_SIGNAL 500u

#endif
