/*
 * What media and generic output streams have in common.
 *
 * An output stream sends chunks: runs of packets that are committed together, with one send time. A send time
 * is in nanoseconds on the library clock (mind the 37 s: see clock.h), and 0 means as soon as possible.
 * Chunks leave in the order of their commits, whatever their times.
 *
 * KVX_ERR_COMPLETION says that the adapter failed to send a committed chunk (under a wrong key, say). It
 * comes from whichever call finds that out, even a commit that has posted its own chunk. The stream can then
 * only be destroyed: cancel the chunks that are held, and repeat the destroy while it gives this status.
 */
#ifndef KESTROVA_OUTPUT_H
#define KESTROVA_OUTPUT_H

#include "host.h"
#include "status.h"
#include "stream.h"

/** A commit flag: the send time counts from now. */
#define KVX_COMMIT_RELATIVE_TIME 0x1u
/** A commit flag for audio: the stream pauses after this chunk, and the next commit brings a new time. */
#define KVX_COMMIT_PAUSE_AFTER 0x2u

#define KVX_MAX_DSCP 63u
#define KVX_MAX_PCP 7u
#define KVX_MAX_ECN 3u

/** A packet has its payload in one place, and may have an application header in another. */
#define KVX_MAX_SUB_BLOCKS 2u

typedef struct kvx_qos_attr {
    /** The code point of RFC 2474. With verification on, most creates take only 0 and 34 (AF41). */
    uint8_t dscp;
    /** The IEEE 802.1Q priority, on a device with a VLAN. */
    uint8_t pcp;
} kvx_qos_attr;
KVX_ASSERT_SIZE(kvx_qos_attr, 2);
KVX_ASSERT_OFFSET(kvx_qos_attr, pcp, 1);

/* ---- Legacy family ---- */

/** Gives the number of chunks that the stream has in all. */
KVX_API kvx_status_t kvx_out_query_chunk_num(kvx_stream_id id, size_t* chunk_count);

/**
 * Changes the DSCP from the next commit on. Call it on the stream's thread, between commits.
 *
 * @return KVX_ERR_PARAM_2 above KVX_MAX_DSCP.
 */
KVX_API kvx_status_t kvx_out_modify_common_stream_qos_dscp(kvx_stream_id id, uint8_t dscp);

/** The same for the ECN (RFC 3168). @return KVX_ERR_PARAM_2 above KVX_MAX_ECN. */
KVX_API kvx_status_t kvx_out_modify_common_stream_ecn(kvx_stream_id id, uint8_t ecn);

/**
 * Destroys an output stream of either kind. Its handles and contexts are void from then on.
 *
 * @return KVX_ERR_BUSY while committed chunks have not left (try again later), or while the application holds
 * a chunk of a media stream (commit or cancel it). The stream then stays as it was.
 */
KVX_API kvx_status_t kvx_out_destroy_stream(kvx_stream_id id);

/* ---- Versioned family ---- */

/** The same as kvx_out_query_chunk_num(). */
KVX_API kvx_status_t kvn_output_get_chunk_count_v1(kvx_stream_id id, size_t* chunk_count);

/** The same as kvx_out_modify_common_stream_qos_dscp(). */
KVX_API kvx_status_t kvn_output_update_dscp_v1(kvx_stream_id id, uint8_t dscp);

/** The same as kvx_out_modify_common_stream_ecn(). */
KVX_API kvx_status_t kvn_output_update_ecn_v1(kvx_stream_id id, uint8_t ecn);

#endif
