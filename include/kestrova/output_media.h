/*
 * Media output streams: ST 2110-20, -22, -30, -31, -40 and ST 2022-6, -8, described by SDP and paced as their
 * standard asks. Where the SDP describes a duplicate stream (ST 2022-7), every packet is sent on both.
 *
 * The stream's memory is a list of blocks, a block is a run of chunks, and a chunk is a run of strides with
 * one packet each. The library writes the Ethernet, IPv4 and UDP headers and the application all that
 * follows, the RTP header included: in one area, or in two (application header and payload).
 *
 * Take a chunk, fill it, commit it. Chunks are handed out in the order of their memory and committed in the
 * order in which they were taken; a chunk is free again once the adapter has sent it.
 *
 * The adapter keeps the pace of video, and send times only anchor it. The stream waits for the time of its
 * first frame, of the first after a skip, and of one frame in each KESTROVA_VIDEO_PACE_INTERVAL (of none,
 * when the adapter's real-time clock paces it). Every other frame follows the one before it by the frame
 * period, give or take a few packet times, whatever time it is committed with. So after a pause, skip (a
 * count of 0 will do), or the next frame leaves at once. With KESTROVA_DISABLE_VIDEO_GROUPING=0, streams of
 * one frame period share a timer where their times are within 10 us, and may be that much early or late.
 *
 * An ST 2110-40 stream that is created without payload sizes is dynamic: each chunk gets its number of
 * packets when it is taken, and their sizes before it is committed.
 */
#ifndef KESTROVA_OUTPUT_MEDIA_H
#define KESTROVA_OUTPUT_MEDIA_H

#include "memory.h"
#include "output.h"

/** The primary stream and its duplicate. */
#define KVX_MAX_REDUNDANT_STREAMS 2u

/* ---- Legacy family ---- */

typedef struct kvx_mem_block {
    /** The payload strides. Null lets the library allocate them. */
    void* data_ptr;
    /** The application-header strides. Null lets the library allocate them, if their stride is not 0. */
    void* app_hdr_ptr;
    /** The payload bytes of every packet of the block. Null only for a dynamic stream. */
    const uint16_t* data_size_arr;
    /** The application-header bytes of every packet of the block, or null. */
    const uint16_t* app_hdr_size_arr;
    size_t chunks_num;
    /** The keys for the primary and the duplicate stream's device: see kvx_buffer_attr.attr_flags. */
    uint32_t data_mkey[KVX_MAX_REDUNDANT_STREAMS];
    uint32_t app_hdr_mkey[KVX_MAX_REDUNDANT_STREAMS];
} kvx_mem_block;
KVX_ASSERT_SIZE(kvx_mem_block, 56);
KVX_ASSERT_OFFSET(kvx_mem_block, app_hdr_ptr, 8);
KVX_ASSERT_OFFSET(kvx_mem_block, data_size_arr, 16);
KVX_ASSERT_OFFSET(kvx_mem_block, app_hdr_size_arr, 24);
KVX_ASSERT_OFFSET(kvx_mem_block, chunks_num, 32);
KVX_ASSERT_OFFSET(kvx_mem_block, data_mkey, 40);
KVX_ASSERT_OFFSET(kvx_mem_block, app_hdr_mkey, 48);

/** The blocks carry keys for their payload, so the library does not register it. */
#define KVX_OUT_BUFFER_ATTR_DATA_MKEY 0x1u
/** The blocks carry keys for their application headers. */
#define KVX_OUT_BUFFER_ATTR_APP_HDR_MKEY 0x2u

typedef struct kvx_buffer_attr {
    /** Packets in a chunk. */
    size_t chunk_size_in_strides;
    kvx_mem_block* mem_block_array;
    size_t mem_block_array_len;
    /** Bytes from one packet's payload to the next one's. */
    uint16_t data_stride_size;
    /** The same for application headers; 0 without them. */
    uint16_t app_hdr_stride_size;
    uint32_t attr_flags;
} kvx_buffer_attr;
KVX_ASSERT_SIZE(kvx_buffer_attr, 32);
KVX_ASSERT_OFFSET(kvx_buffer_attr, mem_block_array, 8);
KVX_ASSERT_OFFSET(kvx_buffer_attr, mem_block_array_len, 16);
KVX_ASSERT_OFFSET(kvx_buffer_attr, data_stride_size, 24);
KVX_ASSERT_OFFSET(kvx_buffer_attr, app_hdr_stride_size, 26);
KVX_ASSERT_OFFSET(kvx_buffer_attr, attr_flags, 28);

typedef struct kvx_out_stream_params {
    const char* sdp_chr;
    const kvx_buffer_attr* buffer_attr;
    const kvx_qos_attr* qos;
    uint8_t ecn;
    /** Of both fields together, where there are two. Not read for audio. */
    uint32_t packets_per_frame;
    /** Which media block (m= line) of the SDP to send, from 0. */
    uint32_t media_block_index;
    /** UDP source ports in host byte order: the primary stream's, then the duplicate's. Null for any. */
    const uint16_t* source_ports;
    size_t source_port_count;
    /** None is defined. */
    uint64_t flags;
} kvx_out_stream_params;
KVX_ASSERT_SIZE(kvx_out_stream_params, 64);
KVX_ASSERT_OFFSET(kvx_out_stream_params, buffer_attr, 8);
KVX_ASSERT_OFFSET(kvx_out_stream_params, qos, 16);
KVX_ASSERT_OFFSET(kvx_out_stream_params, ecn, 24);
KVX_ASSERT_OFFSET(kvx_out_stream_params, packets_per_frame, 28);
KVX_ASSERT_OFFSET(kvx_out_stream_params, media_block_index, 32);
KVX_ASSERT_OFFSET(kvx_out_stream_params, source_ports, 40);
KVX_ASSERT_OFFSET(kvx_out_stream_params, source_port_count, 48);
KVX_ASSERT_OFFSET(kvx_out_stream_params, flags, 56);

/** kvx_out_create_stream_ex() with ECN 0 and any source port. */
KVX_API kvx_status_t kvx_out_create_stream(const char* sdp_chr, const kvx_buffer_attr* buffer_attr,
                                           const kvx_qos_attr* qos, uint32_t packets_per_frame,
                                           uint32_t media_block_index, kvx_stream_id* stream_id);

/**
 * Creates a media stream on the device that has the SDP's source address. The records are read during the
 * call only; the memory of the blocks is the stream's until kvx_out_destroy_stream().
 *
 * @return KVX_ERR_NO_RESOURCE when there are KESTROVA_SESSION_MAP_SIZE output streams already; a status from
 * KVX_ERR_INVALID_ARGUMENT on for an SDP or a layout that cannot be sent, with the reason in the log.
 */
KVX_API kvx_status_t kvx_out_create_stream_ex(const kvx_out_stream_params* params, kvx_stream_id* stream_id);

/**
 * Gives the source and the destination of the stream, primary or duplicate, that sends an SDP media block.
 * Either may be null. A generic stream answers for block 0.
 *
 * @return KVX_ERR_PARAM_1 for an unknown stream, or a block that it does not send.
 */
KVX_API kvx_status_t kvx_out_query_address(kvx_stream_id id, uint32_t media_block_index,
                                           struct sockaddr_in* local_addr, struct sockaddr_in* remote_addr);

/**
 * Takes the next free chunk and gives its first payload stride and, unless `app_hdr_ptr` is null, its first
 * application-header stride. It does not wait.
 *
 * @return KVX_ERR_NO_FREE_CHUNK (try again); KVX_ERR_WRONG_STREAM_KIND for a dynamic or a generic stream;
 * KVX_ERR_COMPLETION when the adapter could not send an earlier chunk.
 */
KVX_API kvx_status_t kvx_out_get_next_chunk(kvx_stream_id id, void** data_ptr, void** app_hdr_ptr);

/**
 * The same for a dynamic stream. The chunk will hold `chunk_size_in_strides` packets, at most as many as the
 * stream's chunks have room for; write their sizes into the arrays before the commit. The two header pointers
 * are needed when the stream has application headers.
 */
KVX_API kvx_status_t kvx_out_get_next_chunk_dynamic(kvx_stream_id id, void** data_ptr, void** app_hdr_ptr,
                                                    size_t chunk_size_in_strides, uint16_t** data_size_arr,
                                                    uint16_t** app_hdr_size_arr);

/**
 * Commits the oldest chunk that the application holds. For video, give the first chunk of each frame or field
 * its send time and the others 0: they follow at the stream's pace. Audio needs a time for its first chunk
 * and after a pause, and keeps the SDP's packet time from there. `flags` are KVX_COMMIT_*.
 *
 * @return KVX_ERR_PARAM_2 for a time that has passed (commit with 0 to send late, or skip the frame);
 * KVX_ERR_SEND_QUEUE_FULL (try again); KVX_ERR_NO_CHUNK_TAKEN; KVX_ERR_COMPLETION (see output.h). After any
 * failure but the last, the application still holds the chunk.
 */
KVX_API kvx_status_t kvx_out_commit(kvx_stream_id id, uint64_t send_time, uint32_t flags);

/** Gives back the chunks that were taken and not committed. They are the next to be handed out. */
KVX_API kvx_status_t kvx_out_cancel_unsent_chunks(kvx_stream_id id);

/**
 * Cancels the chunks that the application holds, and has the next get-next-chunk pass over `count` chunks
 * (modulo the stream's number of chunks). The next frame is then sent at the time it is committed with.
 */
KVX_API kvx_status_t kvx_out_skip_chunks(kvx_stream_id id, size_t count);

/* ---- Versioned family: describing and creating ---- */

/** One area of a block. It begins like a kvn_mem_region. */
typedef struct kvn_output_media_sub_block {
    /** Null lets the library allocate the area. */
    void* addr;
    size_t length;
    /** The keys for the primary and the duplicate stream's device, or KVN_MKEY_INVALID. */
    uint32_t mkey;
    uint32_t dup_mkey;
    const uint16_t* packet_layout;
} kvn_output_media_sub_block;
KVX_ASSERT_SIZE(kvn_output_media_sub_block, 32);
KVX_ASSERT_OFFSET(kvn_output_media_sub_block, length, 8);
KVX_ASSERT_OFFSET(kvn_output_media_sub_block, mkey, 16);
KVX_ASSERT_OFFSET(kvn_output_media_sub_block, dup_mkey, 20);
KVX_ASSERT_OFFSET(kvn_output_media_sub_block, packet_layout, 24);

/** A block. A single sub-block is the payload; of two, the first is the application header. */
typedef struct kvn_output_media_mem_block {
    size_t chunk_count;
    size_t sub_block_count;
    kvn_output_media_sub_block sub_blocks[KVX_MAX_SUB_BLOCKS];
    uint64_t reserved[2];
} kvn_output_media_mem_block;
KVX_ASSERT_SIZE(kvn_output_media_mem_block, 96);
KVX_ASSERT_OFFSET(kvn_output_media_mem_block, sub_block_count, 8);
KVX_ASSERT_OFFSET(kvn_output_media_mem_block, sub_blocks, 16);

/** Describes a media stream. Fill it through the calls below. */
typedef struct kvn_output_media_stream_params {
    uint64_t attributes;
    struct {
        const char* sdp;
    } media;
    uint32_t idx_in_sdp;
    uint32_t packets_per_frame;
    size_t source_port_count;
    uint16_t source_ports[KVX_MAX_REDUNDANT_STREAMS];
    uint32_t padding;
    uint8_t dscp;
    uint8_t pcp;
    uint8_t ecn;
    size_t packets_per_chunk;
    uint16_t stride_size[KVX_MAX_SUB_BLOCKS];
    size_t block_count;
    size_t sub_block_count;
    struct {
        const kvn_output_media_mem_block* blocks;
    } mem;
} kvn_output_media_stream_params;
KVX_ASSERT_SIZE(kvn_output_media_stream_params, 88);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, media, 8);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, idx_in_sdp, 16);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, packets_per_frame, 20);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, source_port_count, 24);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, source_ports, 32);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, dscp, 40);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, pcp, 41);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, ecn, 42);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, packets_per_chunk, 48);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, stride_size, 56);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, block_count, 64);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, sub_block_count, 72);
KVX_ASSERT_OFFSET(kvn_output_media_stream_params, mem, 80);

/** Clears `count` blocks, and sets all their keys to KVN_MKEY_INVALID. */
KVX_API void kvn_output_media_init_mem_blocks_v1(kvn_output_media_mem_block* blocks, size_t count);

/** Sets the number of chunks in a block. */
KVX_API void kvn_output_media_set_chunk_count_v1(kvn_output_media_mem_block* block, size_t count);

/** Sets the number of sub-blocks: 1 or 2, and the same in all blocks. It comes before the next three calls.
 */
KVX_API void kvn_output_media_set_sub_block_count_v1(kvn_output_media_mem_block* block, size_t count);

/** A sub-block to fill in, with its `dup_mkey` reset; null when `index` is out of range. */
KVX_API kvn_output_media_sub_block* kvn_output_media_get_sub_block_v1(kvn_output_media_mem_block* block,
                                                                      size_t index);

/** The same sub-block untouched, for writing its `dup_mkey` last. */
KVX_API kvn_output_media_sub_block* kvn_output_media_get_dup_sub_block_v1(kvn_output_media_mem_block* block,
                                                                          size_t index);

/** Sets the bytes that each packet of the block has in a sub-block. The create reads the array. */
KVX_API void kvn_output_media_set_packet_layout_v1(kvn_output_media_mem_block* block, size_t index,
                                                   const uint16_t* packet_sizes);

/** Clears a description. */
KVX_API kvx_status_t kvn_output_media_init_v1(kvn_output_media_stream_params* stream);

/** Sets the SDP. The text is not copied: the create reads it. */
KVX_API void kvn_output_media_set_sdp_v1(kvn_output_media_stream_params* stream, const char* sdp);

/** Chooses the media block (m= line) of the SDP to send, from 0. */
KVX_API void kvn_output_media_set_idx_in_sdp_v1(kvn_output_media_stream_params* stream, uint32_t index);

/** Sets the number of packets in a frame. */
KVX_API void kvn_output_media_set_packets_per_frame_v1(kvn_output_media_stream_params* stream,
                                                       uint32_t count);

/** Sets one or two UDP source ports, in host byte order: the primary stream's, then the duplicate's. */
KVX_API void kvn_output_media_set_source_ports_v1(kvn_output_media_stream_params* stream,
                                                  const uint16_t* ports, size_t count);

/** Sets the DSCP: see kvx_qos_attr. */
KVX_API void kvn_output_media_set_dscp_v1(kvn_output_media_stream_params* stream, uint8_t dscp);

/** Sets the VLAN priority. */
KVX_API void kvn_output_media_set_pcp_v1(kvn_output_media_stream_params* stream, uint8_t pcp);

/** Sets the ECN. */
KVX_API void kvn_output_media_set_ecn_v1(kvn_output_media_stream_params* stream, uint8_t ecn);

/** Sets the number of packets in a chunk. */
KVX_API void kvn_output_media_set_packets_per_chunk_v1(kvn_output_media_stream_params* stream, size_t count);

/** The same as kvn_output_media_set_packets_per_chunk_v1(). */
KVX_API void kvn_output_media_set_chunk_packet_count_v1(kvn_output_media_stream_params* stream, size_t count);

/** Sets the bytes from one packet to the next in the sub-blocks with that index. */
KVX_API void kvn_output_media_set_stride_size_v1(kvn_output_media_stream_params* stream, size_t index,
                                                 uint16_t stride_size);

/** Sets the blocks, once their sub-block counts are set. The array is not copied: the create reads it. */
KVX_API void kvn_output_media_assign_mem_blocks_v1(kvn_output_media_stream_params* stream,
                                                   const kvn_output_media_mem_block* blocks, size_t count);

/** Creates the stream, as kvx_out_create_stream_ex() does. */
KVX_API kvx_status_t kvn_output_media_create_stream_v1(const kvn_output_media_stream_params* stream,
                                                       kvx_stream_id* id);

/** The same as kvx_out_destroy_stream(). */
KVX_API kvx_status_t kvn_output_media_destroy_stream_v1(kvx_stream_id id);

/* ---- Versioned family: addresses ---- */

/** Names a stream and one of its SDP media blocks. Valid while the stream exists. */
typedef struct kvn_output_media_context {
    void* session;
    uint32_t block;
} kvn_output_media_context;
KVX_ASSERT_SIZE(kvn_output_media_context, 16);
KVX_ASSERT_OFFSET(kvn_output_media_context, block, 8);

/** Binds a context to an output stream, at media block 0. */
KVX_API void kvn_output_media_init_context_v1(kvn_output_media_context* context, kvx_stream_id id);

/** Chooses the media block, after the call above. */
KVX_API void kvn_output_media_set_context_block_v1(kvn_output_media_context* context, uint32_t block);

/** Gives the block's source. @return KVX_ERR_PARAM_1 without a stream, or for a block it does not send. */
KVX_API kvx_status_t kvn_output_media_get_local_address_v1(const kvn_output_media_context* context,
                                                           struct sockaddr_in* address);

/** The same for the block's destination. */
KVX_API kvx_status_t kvn_output_media_get_remote_address_v1(const kvn_output_media_context* context,
                                                            struct sockaddr_in* address);

/* ---- Versioned family: sending ---- */

/** Drives a media stream without looking it up. Valid while the stream exists. */
typedef struct kvn_output_media_chunk_handle {
    /** Out: the first stride of each sub-block of the chunk that was taken last. */
    void* addrs[KVX_MAX_SUB_BLOCKS];
    /** Out, for a dynamic stream: where to write the size of each packet in each sub-block. */
    uint16_t* packet_sizes[KVX_MAX_SUB_BLOCKS];
    /** In: the KVX_COMMIT_* flags of the commits. A failed get-next-chunk clears them. */
    uint32_t commit_flags;
    void* session;
    /** In, for a dynamic stream: the number of packets in the next chunk that is taken. */
    size_t chunk_size_in_strides;
} kvn_output_media_chunk_handle;
KVX_ASSERT_SIZE(kvn_output_media_chunk_handle, 56);
KVX_ASSERT_OFFSET(kvn_output_media_chunk_handle, packet_sizes, 16);
KVX_ASSERT_OFFSET(kvn_output_media_chunk_handle, commit_flags, 32);
KVX_ASSERT_OFFSET(kvn_output_media_chunk_handle, session, 40);
KVX_ASSERT_OFFSET(kvn_output_media_chunk_handle, chunk_size_in_strides, 48);

/** Binds a handle to a media stream. With any other id the calls below answer KVX_ERR_PARAM_1. */
KVX_API void kvn_output_media_init_chunk_handle_v1(kvn_output_media_chunk_handle* chunk, kvx_stream_id id);

/**
 * Takes the next free chunk of a plain or a dynamic stream into the handle. It does not wait.
 *
 * @return KVX_ERR_NO_FREE_CHUNK (try again); KVX_ERR_COMPLETION.
 */
KVX_API kvx_status_t kvn_output_media_get_next_chunk_v1(kvn_output_media_chunk_handle* chunk);

/** As kvx_out_commit(), with the handle's `commit_flags`. */
KVX_API kvx_status_t kvn_output_media_commit_chunk_v1(kvn_output_media_chunk_handle* chunk,
                                                      uint64_t send_time);

/** As kvx_out_cancel_unsent_chunks(). */
KVX_API kvx_status_t kvn_output_media_cancel_unsent_chunks_v1(kvn_output_media_chunk_handle* chunk);

/** As kvx_out_skip_chunks(). */
KVX_API kvx_status_t kvn_output_media_skip_chunks_v1(kvn_output_media_chunk_handle* chunk, size_t count);

#endif
