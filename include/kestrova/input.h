/*
 * Creating input streams. An input stream is a ring of strides, one packet to a stride, which the adapter
 * fills directly: in one area, or with headers and payload split into two. It receives nothing until a flow
 * is attached (input_flow.h), and is read chunk by chunk (input_chunk.h).
 */
#ifndef KESTROVA_INPUT_H
#define KESTROVA_INPUT_H

#include "memory.h"
#include "stream.h"

/** Receive types. Whole packets, from the Ethernet header on. */
#define KVX_RAW_PACKET 0u
/** What follows the UDP header. */
#define KVX_UDP_PAYLOAD 1u
/** eCPRI, placed by symbol and resource block. Needs the attribute of that placement order. */
#define KVX_ECPRI_PLACEMENT 2u

/** Timestamp formats. The adapter's free-running counter, and that counter in nanoseconds. */
#define KVX_TS_RAW_TICKS 0u
#define KVX_TS_RAW_NANOSECONDS 1u
/** The adapter's real-time clock, in nanoseconds. It means nothing unless the PTP clock is chosen (clock.h).
 */
#define KVX_TS_RTC_NANOSECONDS 2u

/**
 * Attributes. A placement order puts each packet in the stride that its number names, whenever it arrives. A
 * stream has at most one, is then not KVX_RAW_PACKET, and takes one flow in its life.
 */
#define KVX_IN_BUFFER_ATTER_STREAM_RTP_SEQN_PLACEMENT_ORDER 0x1u
#define KVX_IN_BUFFER_ATTER_STREAM_RTP_EXT_SEQN_PLACEMENT_ORDER 0x2u
/** This one needs a header area without an address and with one size. */
#define KVX_IN_BUFFER_ATTER_EX_STREAM_ECPRI_SYMBOL_PRB_PLACEMENT_ORDER 0x40000000u
/**
 * The payload area, or the header area, comes with its address and its key: the library does not register it.
 * With a placement order and no header area, packets are placed from the start of what the key covers, so
 * register exactly that area.
 */
#define KVX_IN_BUFFER_ATTR_DATA_MKEY 0x4u
#define KVX_IN_BUFFER_ATTR_HDR_MKEY 0x8u
/**
 * Either splits each packet where its RTP headers end. The device must be configured for it (device.h). The
 * adapter pads the headers with zeros to 32 bytes, or to 92 where it steps over CSRC fields: give the header
 * area that size. Packets with an RTP header extension are not received.
 */
#define KVX_IN_BUFFER_ATTR_BUFFER_RTP_SMPTE_2110_20_DYNAMIC_HDS 0x10u
#define KVX_IN_BUFFER_ATTR_BUFFER_RTP_CSRC_FIELDS_DYNAMIC_HDS 0x20u
/** Keep a kvx_in_packet_info for each packet. */
#define KVX_IN_BUFFER_ATTR_PACKET_INFO 0x40u
/** The same, with the two sizes in the order of the sub-blocks. The attribute above wins over it. */
#define KVX_IN_BUFFER_ATTR_SUB_BLOCK_PACKET_INFO 0x80u

/* ---- Legacy family ---- */

/** The one flag of kvx_in_create_stream(): the same as KVX_IN_BUFFER_ATTR_PACKET_INFO. */
#define KVX_IN_FLAG_PACKET_INFO 0x40u

/** One area of a stream's memory. */
typedef struct kvx_in_memblock {
    /**
     * Aligned to a cache line, or with a placement order to a page. Null lets the library allocate the area,
     * and write its address here: clear it again before you make another stream from this record.
     */
    void* ptr;
    /**
     * The fewest and the most bytes that a packet has in this area. For a header area the two are equal, say
     * where packets are split, and count from behind the UDP header.
     */
    uint16_t min_size;
    uint16_t max_size;
    /** Out: bytes from one packet to the next. */
    uint16_t stride_size;
    uint16_t reserved0;
    uint32_t mkey;
    uint32_t reserved1;
} kvx_in_memblock;
KVX_ASSERT_SIZE(kvx_in_memblock, 24);
KVX_ASSERT_OFFSET(kvx_in_memblock, min_size, 8);
KVX_ASSERT_OFFSET(kvx_in_memblock, max_size, 10);
KVX_ASSERT_OFFSET(kvx_in_memblock, stride_size, 12);
KVX_ASSERT_OFFSET(kvx_in_memblock, mkey, 16);

typedef struct kvx_in_buffer_attr {
    /**
     * The capacity in packets. With a placement order it is rounded up to a power of two. Without one it
     * becomes a power of two from 4096 to 262144, or from 327680 on is rounded down to at most 20 times
     * 65536; only then does the create write back what it chose.
     */
    uint32_t num_of_elems;
    uint32_t reserved;
    /** The payload area. Required. */
    kvx_in_memblock* data;
    /** The header area; null for no split. The application gives the addresses of both areas or of none. */
    kvx_in_memblock* hdr;
    uint64_t attr_flags;
} kvx_in_buffer_attr;
KVX_ASSERT_SIZE(kvx_in_buffer_attr, 32);
KVX_ASSERT_OFFSET(kvx_in_buffer_attr, data, 8);
KVX_ASSERT_OFFSET(kvx_in_buffer_attr, hdr, 16);
KVX_ASSERT_OFFSET(kvx_in_buffer_attr, attr_flags, 24);

/**
 * Tells how many bytes the areas of such a stream need, and writes their `stride_size`. `header_size` may be
 * null, and must be for eCPRI placement.
 *
 * @return KVX_ERR_PARAM_2 when no device has the address; KVX_ERR_PARAM_3 for attributes that do not fit.
 */
KVX_API kvx_status_t kvx_in_query_buffer_size(uint32_t rx_type, const struct sockaddr_in* local_nic_addr,
                                              kvx_in_buffer_attr* buffer_attr, size_t* payload_size,
                                              size_t* header_size);

/**
 * Creates an input stream on the device that has the address `local_nic_addr` (verification also wants a port
 * of 1024 or more there). Areas that the application gives must have the sizes that the query tells, and are
 * the stream's until it is destroyed.
 *
 * @return KVX_ERR_NO_RESOURCE when there are KESTROVA_SESSION_MAP_SIZE input streams already; KVX_ERR_PARAM_3
 * for attributes that do not fit each other or the device, with the reason in the log.
 */
KVX_API kvx_status_t kvx_in_create_stream(uint32_t rx_type, const struct sockaddr_in* local_nic_addr,
                                          kvx_in_buffer_attr* buffer_attr, uint32_t timestamp_format,
                                          uint32_t flags, kvx_stream_id* stream_id);

/** Destroys an input stream, and detaches its flows. Its handles and chunks are void from then on. */
KVX_API kvx_status_t kvx_in_destroy_stream(kvx_stream_id id);

/* ---- Versioned family ---- */

/** The options of kvn_input_enable_stream_option_v1(): the bit numbers of the attributes above. */
#define KVN_INPUT_RTP_SEQN_PLACEMENT_ORDER 0u
#define KVN_INPUT_RTP_EXT_SEQN_PLACEMENT_ORDER 1u
#define KVN_INPUT_RTP_SMPTE_2110_20_DYNAMIC_HDS 4u
#define KVN_INPUT_RTP_CSRC_FIELDS_DYNAMIC_HDS 5u
#define KVN_INPUT_PACKET_INFO 6u
#define KVN_INPUT_SUB_BLOCK_PACKET_INFO 7u
#define KVN_INPUT_ECPRI_SYMBOL_PRB_PLACEMENT_ORDER 30u

typedef struct kvn_input_sub_block {
    kvn_mem_region buffer;
    kvx_in_memblock memblock;
} kvn_input_sub_block;
KVX_ASSERT_SIZE(kvn_input_sub_block, 48);
KVX_ASSERT_OFFSET(kvn_input_sub_block, memblock, 24);

/** Describes an input stream. Fill it through the calls below, and do not copy it: it points into itself. */
typedef struct kvn_input_stream_params {
    uint32_t rx_type;
    uint32_t reserved0;
    kvx_in_buffer_attr buffer_attr;
    uint32_t timestamp_format;
    uint32_t reserved1;
    size_t mem_block_count;
    kvn_input_sub_block mem_blocks[2];
    struct sockaddr_in nic_address;
    uint64_t reserved2[2];
} kvn_input_stream_params;
KVX_ASSERT_SIZE(kvn_input_stream_params, 184);
KVX_ASSERT_OFFSET(kvn_input_stream_params, buffer_attr, 8);
KVX_ASSERT_OFFSET(kvn_input_stream_params, timestamp_format, 40);
KVX_ASSERT_OFFSET(kvn_input_stream_params, mem_block_count, 48);
KVX_ASSERT_OFFSET(kvn_input_stream_params, mem_blocks, 56);
KVX_ASSERT_OFFSET(kvn_input_stream_params, nic_address, 152);

/** Begins the description of a stream of that receive type. */
KVX_API kvx_status_t kvn_input_init_stream_v1(kvn_input_stream_params* stream, uint32_t rx_type);

/** Names the device by its local address: see kvx_in_create_stream(). Required. */
KVX_API void kvn_input_set_stream_nic_address_v1(kvn_input_stream_params* stream,
                                                 const struct sockaddr_in* address);

/** Sets how many packets the stream's memory is to hold. */
KVX_API void kvn_input_set_mem_capacity_in_packets_v1(kvn_input_stream_params* stream, uint32_t count);

/** Sets the number of areas. A single sub-block is the payload; of two, the first is the header. Required. */
KVX_API void kvn_input_set_mem_sub_block_count_v1(kvn_input_stream_params* stream, size_t count);

/** Sets the fewest and the most bytes that a packet has in a sub-block: see kvx_in_memblock. */
KVX_API void kvn_input_set_entry_size_range_v1(kvn_input_stream_params* stream, size_t index,
                                               uint16_t min_size, uint16_t max_size);

/** Turns one KVN_INPUT_* option on. */
KVX_API void kvn_input_enable_stream_option_v1(kvn_input_stream_params* stream, uint32_t option);

/** Chooses one of KVX_TS_*. */
KVX_API void kvn_input_set_timestamp_format_v1(kvn_input_stream_params* stream, uint32_t format);

/** Works out the length and the stride of each sub-block, for the calls below to tell. */
KVX_API kvx_status_t kvn_input_determine_mem_layout_v1(kvn_input_stream_params* stream);

/** The capacity in packets: as it was set, or as the create wrote it back (see kvx_in_buffer_attr). */
KVX_API uint32_t kvn_input_get_mem_capacity_in_packets_v1(const kvn_input_stream_params* stream);

/**
 * A sub-block's memory, or null when `index` is out of range. Read its `length`, then write its `addr` and,
 * if it is registered, its `mkey`; or leave both, and the library allocates it.
 */
KVX_API kvn_mem_region* kvn_input_get_mem_block_buffer_v1(kvn_input_stream_params* stream, size_t index);

/** The bytes from one packet to the next in a sub-block, or 0 when `index` is out of range. */
KVX_API uint16_t kvn_input_get_stride_size_v1(const kvn_input_stream_params* stream, size_t index);

/** Creates the stream, as kvx_in_create_stream() does. */
KVX_API kvx_status_t kvn_input_create_stream_v1(kvn_input_stream_params* stream, kvx_stream_id* id);

/** The same as kvx_in_destroy_stream(). */
KVX_API kvx_status_t kvn_input_destroy_stream_v1(kvx_stream_id id);

#endif
