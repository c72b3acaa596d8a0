/*
 * Reading an input stream. A chunk is a run of packets in consecutive strides of the stream's memory.
 *
 * A CHUNK IS NOT HELD FOR THE READER. Its strides go back to the adapter as they are handed out, so a slow
 * reader's chunk is overwritten once the stream has gone round its memory. Give the stream the capacity for
 * the longest time that you may stay away, and copy what you need for longer.
 */
#ifndef KESTROVA_INPUT_CHUNK_H
#define KESTROVA_INPUT_CHUNK_H

#include "host.h"
#include "status.h"
#include "stream.h"

/** The chunk ends at the end of the stream's memory, or was cut at the maximum count. */
#define KVX_IN_CHUNK_END 0x1u

/**
 * One received packet. With KVX_IN_BUFFER_ATTR_SUB_BLOCK_PACKET_INFO the first two members are the bytes in
 * sub-block 0 and in sub-block 1 instead, whatever their names say.
 *
 * The payload size is the packet's as it arrived. When it exceeds the payload stride, the packet was cut and
 * only a stride of it is in memory: compare the two before you read that many bytes.
 */
typedef struct kvx_in_packet_info {
    uint16_t payload_size;
    uint16_t header_size;
    uint32_t flow_tag;
    /** In the stream's timestamp format. */
    uint64_t timestamp;
} kvx_in_packet_info;
KVX_ASSERT_SIZE(kvx_in_packet_info, 16);
KVX_ASSERT_OFFSET(kvx_in_packet_info, header_size, 2);
KVX_ASSERT_OFFSET(kvx_in_packet_info, flow_tag, 4);
KVX_ASSERT_OFFSET(kvx_in_packet_info, timestamp, 8);

/* ---- Legacy family ---- */

typedef struct kvx_in_completion {
    uint32_t packet_count;
    /** With a placement order: the sequence number of the first packet. */
    uint32_t first_sequence;
    /** KVX_IN_CHUNK_END or 0. */
    uint32_t end_flags;
    uint32_t reserved;
    /** Of the packets that arrived first and last, in the stream's timestamp format. */
    uint64_t first_timestamp;
    uint64_t last_timestamp;
    /** The first payload stride. */
    void* payload_ptr;
    /** The first header stride; null without a header area, and for eCPRI placement. */
    void* header_ptr;
    /** Entry i describes packet i, until the next chunk is taken. Null unless the stream keeps them. */
    const kvx_in_packet_info* packet_info;
} kvx_in_completion;
KVX_ASSERT_SIZE(kvx_in_completion, 56);
KVX_ASSERT_OFFSET(kvx_in_completion, first_sequence, 4);
KVX_ASSERT_OFFSET(kvx_in_completion, end_flags, 8);
KVX_ASSERT_OFFSET(kvx_in_completion, first_timestamp, 16);
KVX_ASSERT_OFFSET(kvx_in_completion, last_timestamp, 24);
KVX_ASSERT_OFFSET(kvx_in_completion, payload_ptr, 32);
KVX_ASSERT_OFFSET(kvx_in_completion, header_ptr, 40);
KVX_ASSERT_OFFSET(kvx_in_completion, packet_info, 48);

/**
 * Takes the next chunk. It spins until the minimum number of packets has come, then adds those that are there
 * already, up to the maximum. The chunk is shorter, even empty, when `timeout_us` microseconds have passed (0
 * or less: no timeout), at the end of the stream's memory, at a gap in a placement order, and after a console
 * signal. `flags` is not used. To sleep instead of spinning, see notification.h.
 *
 * @return KVX_ERR_NO_FLOW; KVX_ERR_COMPLETION_REJECTED when the chunk, which is good, ends at a packet that
 * is not; KVX_ERR_COMPLETION when it ends at an error of the adapter, and `packet_info` is then not written;
 * KVX_ERR_PARAM_2 for a minimum above the maximum; KVX_ERR_SIGNAL.
 */
KVX_API kvx_status_t kvx_in_get_next_chunk(kvx_stream_id id, size_t min_chunk_size_in_strides,
                                           size_t max_chunk_size_in_strides, int32_t timeout_us,
                                           uint32_t flags, kvx_in_completion* rx_completion);

/* ---- Versioned family ---- */

/** A chunk. The members before `addrs` are those of kvx_in_completion. */
typedef struct kvn_input_completion {
    uint32_t packet_count;
    uint32_t first_sequence;
    uint32_t end_flags;
    uint32_t reserved;
    uint64_t first_timestamp;
    uint64_t last_timestamp;
    /** The first stride in each sub-block: header and payload, or payload and null. */
    void* addrs[2];
} kvn_input_completion;
KVX_ASSERT_SIZE(kvn_input_completion, 48);
KVX_ASSERT_OFFSET(kvn_input_completion, first_sequence, 4);
KVX_ASSERT_OFFSET(kvn_input_completion, end_flags, 8);
KVX_ASSERT_OFFSET(kvn_input_completion, first_timestamp, 16);
KVX_ASSERT_OFFSET(kvn_input_completion, last_timestamp, 24);
KVX_ASSERT_OFFSET(kvn_input_completion, addrs, 32);

/** Reads a stream without looking it up. Valid while the stream exists. */
typedef struct kvn_input_chunk_handle {
    void* session;
} kvn_input_chunk_handle;
KVX_ASSERT_SIZE(kvn_input_chunk_handle, 8);

/**
 * Sets the minimum, maximum and timeout of the stream's chunks: see kvx_in_get_next_chunk(). Until it is
 * called, a chunk has at most one packet and nothing is waited for.
 *
 * @return KVX_ERR_PARAM_2 for a minimum above the maximum.
 */
KVX_API kvx_status_t kvn_input_set_completion_moderation_v1(kvx_stream_id id, size_t min_count,
                                                            size_t max_count, int32_t timeout_us);

/** Binds a handle to an input stream. With any other id, get-next-chunk answers KVX_ERR_PARAM_1. */
KVX_API void kvn_input_init_chunk_handle_v1(kvn_input_chunk_handle* chunk, kvx_stream_id id);

/** Takes the next chunk, as kvx_in_get_next_chunk() does. */
KVX_API kvx_status_t kvn_input_get_next_chunk_v1(kvn_input_chunk_handle* chunk);

/** The chunk that was taken last. The record is the stream's, and the next chunk overwrites it. */
KVX_API const kvn_input_completion* kvn_input_get_chunk_completion_v1(const kvn_input_chunk_handle* chunk);

/** Describes a packet of that chunk; null unless the stream keeps per-packet info. `index` is not checked. */
KVX_API const kvx_in_packet_info* kvn_input_get_packet_info_v1(const kvn_input_chunk_handle* chunk,
                                                               size_t index);

#endif
