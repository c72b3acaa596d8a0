/*
 * Generic output streams: UDP packets of the application's making, at a rate of its choice. A stream is
 * connected to one destination when it is created, or else every chunk names a multicast group.
 *
 * A packet is a payload, or an application header and a payload. The header is copied into a stride that
 * holds the network headers too: their bytes and KESTROVA_HEADER_STRIDE_SIZE (64 unless set), rounded up to
 * whole cache lines. With 64-byte lines and no VLAN tag, a header may have 86 bytes by default, 22 at 16. The
 * payload is sent from where it lies: it must be registered (memory.h), and stay unchanged until its chunk
 * has left.
 *
 * A stream has KESTROVA_OUT_STREAM_SIZE_IN_PKTS (32768 unless set) / packets per chunk chunks.
 */
#ifndef KESTROVA_OUTPUT_GENERIC_H
#define KESTROVA_OUTPUT_GENERIC_H

#include "memory.h"
#include "output.h"

/** Which of the optional members of a stream's description are given. */
#define KVX_OUT_STREAM_REM_ADDR 0x1u
#define KVX_OUT_STREAM_RATE 0x2u
#define KVX_OUT_STREAM_QOS 0x4u
#define KVX_OUT_STREAM_MAX_IOVEC 0x8u
#define KVX_OUT_STREAM_CHUNK_COUNT 0x10u
#define KVX_OUT_STREAM_ECN 0x20u

typedef struct kvn_output_gen_rate {
    /** Bits of UDP payload a second; 0 for the full bandwidth. */
    uint64_t bits_per_second;
    /** In packets. The stream sends bursts of half of it, and of at least one. */
    uint32_t max_burst;
    /** Bytes of UDP payload, from which the rate on the wire is worked out. Required with a rate. */
    uint16_t typical_packet_size;
    uint64_t reserved;
} kvn_output_gen_rate;
KVX_ASSERT_SIZE(kvn_output_gen_rate, 24);
KVX_ASSERT_OFFSET(kvn_output_gen_rate, max_burst, 8);
KVX_ASSERT_OFFSET(kvn_output_gen_rate, typical_packet_size, 12);

/* ---- Legacy family ---- */

typedef struct kvx_out_gen_stream_params {
    /** The device's address and the source port (0 for any). Required. */
    const struct sockaddr_in* local_addr;
    /** The most packets that a chunk can hold; at least 1. */
    size_t packets_per_chunk;
    uint64_t reserved0;
    /** With KVX_OUT_STREAM_REM_ADDR. */
    const struct sockaddr_in* remote_addr;
    /** With KVX_OUT_STREAM_RATE. */
    kvn_output_gen_rate rate;
    /** With KVX_OUT_STREAM_QOS. */
    kvx_qos_attr qos;
    /** With KVX_OUT_STREAM_ECN. */
    uint8_t ecn;
    /** With KVX_OUT_STREAM_MAX_IOVEC: the most pieces in a packet, up to KVX_MAX_SUB_BLOCKS. */
    size_t max_iovec_num;
    /** With KVX_OUT_STREAM_CHUNK_COUNT. */
    size_t chunk_count;
    uint64_t reserved1[3];
    uint64_t flags;
} kvx_out_gen_stream_params;
KVX_ASSERT_SIZE(kvx_out_gen_stream_params, 112);
KVX_ASSERT_OFFSET(kvx_out_gen_stream_params, packets_per_chunk, 8);
KVX_ASSERT_OFFSET(kvx_out_gen_stream_params, remote_addr, 24);
KVX_ASSERT_OFFSET(kvx_out_gen_stream_params, rate, 32);
KVX_ASSERT_OFFSET(kvx_out_gen_stream_params, qos, 56);
KVX_ASSERT_OFFSET(kvx_out_gen_stream_params, ecn, 58);
KVX_ASSERT_OFFSET(kvx_out_gen_stream_params, max_iovec_num, 64);
KVX_ASSERT_OFFSET(kvx_out_gen_stream_params, chunk_count, 72);
KVX_ASSERT_OFFSET(kvx_out_gen_stream_params, flags, 104);

/** A piece of a packet. */
typedef struct GenIovec {
    uint64_t addr;
    uint32_t length;
    uint32_t mkey;
} GenIovec;
KVX_ASSERT_SIZE(GenIovec, 16);
KVX_ASSERT_OFFSET(GenIovec, length, 8);
KVX_ASSERT_OFFSET(GenIovec, mkey, 12);

/** One piece: the payload. Two: the application header, then the payload. */
typedef struct GenPacket {
    const GenIovec* iov;
    size_t iov_count;
} GenPacket;
KVX_ASSERT_SIZE(GenPacket, 16);
KVX_ASSERT_OFFSET(GenPacket, iov_count, 8);

typedef struct GenChunk {
    const GenPacket* packets;
    size_t packet_count;
} GenChunk;
KVX_ASSERT_SIZE(GenChunk, 16);
KVX_ASSERT_OFFSET(GenChunk, packet_count, 8);

/**
 * Creates a generic stream. Destroy it with kvx_out_destroy_stream().
 *
 * @return KVX_ERR_PARAM_1 for a member out of range; KVX_ERR_NO_RESOURCE for `max_iovec_num` above 2, or when
 * there are KESTROVA_SESSION_MAP_SIZE output streams already.
 */
KVX_API kvx_status_t kvx_out_create_gen_stream(const kvx_out_gen_stream_params* params,
                                               kvx_stream_id* stream_id);

/**
 * Changes the rate; null asks for the full bandwidth. Chunks in flight leave at the old rate, and until they
 * have, commits answer KVX_ERR_BUSY.
 *
 * @return KVX_ERR_WRONG_STREAM_KIND for a media stream.
 */
KVX_API kvx_status_t kvx_out_modify_gen_stream_rate(kvx_stream_id id, const kvn_output_gen_rate* rate);

/** kvx_out_commit_chunk_to() without a destination, for a connected stream. */
KVX_API kvx_status_t kvx_out_commit_chunk(kvx_stream_id id, uint64_t send_time, const GenChunk* chunk,
                                          uint32_t flags);

/**
 * Sends a list of packets as one chunk, to the multicast group `to_addr` (a sockaddr_in) or, when that is
 * null, to the stream's destination. The lists are read during the call only. `flags` are KVX_COMMIT_*.
 *
 * @return KVX_ERR_SEND_QUEUE_FULL or KVX_ERR_BUSY (try again); KVX_ERR_PARAM_2 for a time that has passed;
 * KVX_ERR_PARAM_4 with no destination at all; KVX_ERR_INVALID_ARGUMENT for no packet or too many, a packet or
 * header that is too long, or a unicast `to_addr`; KVX_ERR_UNKNOWN_STREAM; KVX_ERR_COMPLETION.
 */
KVX_API kvx_status_t kvx_out_commit_chunk_to(kvx_stream_id id, uint64_t send_time, const GenChunk* chunk,
                                             uint32_t flags, const struct sockaddr* to_addr);

/* ---- Versioned family: describing and creating ---- */

/** Describes a generic stream. Fill it through the calls below. */
typedef struct kvn_output_gen_stream_params {
    /** KVX_OUT_STREAM_*. */
    uint64_t flags;
    struct {
        struct sockaddr_in local;
        struct sockaddr_in remote;
        kvn_output_gen_rate rate;
        kvx_qos_attr qos;
        uint8_t ecn;
    } network;
    size_t packets_per_chunk;
    size_t max_sub_blocks;
} kvn_output_gen_stream_params;
KVX_ASSERT_SIZE(kvn_output_gen_stream_params, 88);
KVX_ASSERT_OFFSET(kvn_output_gen_stream_params, network, 8);
KVX_STATIC_ASSERT(offset_of_generic_remote, offsetof(kvn_output_gen_stream_params, network.remote) == 24);
KVX_STATIC_ASSERT(offset_of_generic_rate, offsetof(kvn_output_gen_stream_params, network.rate) == 40);
KVX_STATIC_ASSERT(offset_of_generic_qos, offsetof(kvn_output_gen_stream_params, network.qos) == 64);
KVX_STATIC_ASSERT(offset_of_generic_ecn, offsetof(kvn_output_gen_stream_params, network.ecn) == 66);
KVX_ASSERT_OFFSET(kvn_output_gen_stream_params, packets_per_chunk, 72);
KVX_ASSERT_OFFSET(kvn_output_gen_stream_params, max_sub_blocks, 80);

/** Begins a rate of so many bits of UDP payload a second; 0 is the full bandwidth. */
KVX_API kvx_status_t kvn_output_gen_init_rate_v1(kvn_output_gen_rate* rate, uint64_t bits_per_second);

/** Sets the longest burst, in packets. */
KVX_API void kvn_output_gen_set_rate_max_burst_v1(kvn_output_gen_rate* rate, uint32_t packets);

/** Sets the typical bytes of UDP payload in a packet. Required unless the rate is 0. */
KVX_API void kvn_output_gen_set_rate_typical_packet_size_v1(kvn_output_gen_rate* rate, uint16_t size);

/** Begins a description, with nothing optional given. */
KVX_API kvx_status_t kvn_output_gen_init_stream_v1(kvn_output_gen_stream_params* stream);

/** Sets the device's address and the source port (0 for any). Required. */
KVX_API void kvn_output_gen_set_local_addr_v1(kvn_output_gen_stream_params* stream,
                                              const struct sockaddr_in* address);

/** Connects the stream to one destination, unicast or multicast. */
KVX_API void kvn_output_gen_set_remote_addr_v1(kvn_output_gen_stream_params* stream,
                                               const struct sockaddr_in* address);

/** Sets the rate, which is copied. Without one the stream has the full bandwidth. */
KVX_API void kvn_output_gen_set_rate_v1(kvn_output_gen_stream_params* stream,
                                        const kvn_output_gen_rate* rate);

/** Sets the DSCP: see kvx_qos_attr. */
KVX_API void kvn_output_gen_set_dscp_v1(kvn_output_gen_stream_params* stream, uint32_t dscp);

/** Sets the VLAN priority. */
KVX_API void kvn_output_gen_set_pcp_v1(kvn_output_gen_stream_params* stream, uint32_t pcp);

/** Sets the ECN. */
KVX_API void kvn_output_gen_set_ecn_v1(kvn_output_gen_stream_params* stream, uint32_t ecn);

/** Sets the most packets that a chunk can hold. Required. */
KVX_API void kvn_output_gen_set_packets_per_chunk_v1(kvn_output_gen_stream_params* stream, size_t count);

/** Sets the most pieces in a packet: 1 or 2. */
KVX_API void kvn_output_gen_set_max_sub_blocks_v1(kvn_output_gen_stream_params* stream, size_t count);

/** Creates the stream, as kvx_out_create_gen_stream() does. */
KVX_API kvx_status_t kvn_output_gen_create_stream_v1(const kvn_output_gen_stream_params* stream,
                                                     kvx_stream_id* id);

/** The same as kvx_out_modify_gen_stream_rate(). */
KVX_API kvx_status_t kvn_output_gen_update_rate_v1(kvx_stream_id id, const kvn_output_gen_rate* rate);

/** The same as kvx_out_destroy_stream(). A chunk that a handle holds does not keep the stream busy. */
KVX_API kvx_status_t kvn_output_gen_destroy_stream_v1(kvx_stream_id id);

/* ---- Versioned family: sending ---- */

/** Builds one chunk at a time. Its members are the library's. Valid while the stream exists. */
typedef struct kvn_output_gen_chunk_handle {
    uint64_t reserved;
    void* session;
    void* chunk;
    size_t gather_index;
    struct sockaddr_in remote_addr;
} kvn_output_gen_chunk_handle;
KVX_ASSERT_SIZE(kvn_output_gen_chunk_handle, 48);
KVX_ASSERT_OFFSET(kvn_output_gen_chunk_handle, session, 8);
KVX_ASSERT_OFFSET(kvn_output_gen_chunk_handle, chunk, 16);
KVX_ASSERT_OFFSET(kvn_output_gen_chunk_handle, gather_index, 24);
KVX_ASSERT_OFFSET(kvn_output_gen_chunk_handle, remote_addr, 32);

/** Binds a handle to a generic stream. With any other id the calls below answer KVX_ERR_PARAM_1. */
KVX_API void kvn_output_gen_init_chunk_handle_v1(kvn_output_gen_chunk_handle* chunk, kvx_stream_id id);

/**
 * Takes an empty chunk into the handle. A chunk that the handle still holds is given back unsent.
 *
 * @return KVX_ERR_NO_FREE_CHUNK (try again); KVX_ERR_COMPLETION.
 */
KVX_API kvx_status_t kvn_output_gen_get_next_chunk_v1(kvn_output_gen_chunk_handle* chunk);

/**
 * Sets the multicast group for the packets that are appended from now on. A stream that is not connected
 * needs it after every get-next-chunk; a connected one ignores it, with a warning.
 */
KVX_API void kvn_output_gen_set_chunk_remote_addr_v1(kvn_output_gen_chunk_handle* chunk,
                                                     const struct sockaddr_in* address);

/**
 * Adds a packet to the chunk: one region (the payload) or two (the application header, then the payload).
 *
 * @return KVX_ERR_PARAM_3 for another count; KVX_ERR_INVALID_ARGUMENT when the chunk is full, the packet or
 * its header too long, or the destination missing or unicast. The chunk then stays as it was.
 */
KVX_API kvx_status_t kvn_output_gen_append_packet_to_chunk_v1(kvn_output_gen_chunk_handle* chunk,
                                                              const kvn_mem_region* sub_blocks, size_t count);

/**
 * Sends the chunk at an absolute time; at once if that is 0 or has passed. The handle then holds no chunk.
 *
 * @return KVX_ERR_SEND_QUEUE_FULL or KVX_ERR_BUSY (the handle keeps the chunk: try again); KVX_ERR_PARAM_1
 * when it holds none; KVX_ERR_INTERNAL for a chunk without packets; KVX_ERR_COMPLETION.
 */
KVX_API kvx_status_t kvn_output_gen_commit_chunk_v1(kvn_output_gen_chunk_handle* chunk, uint64_t send_time);

#endif
