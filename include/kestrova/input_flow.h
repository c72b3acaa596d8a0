/* Flows: which packets an input stream receives. */
#ifndef KESTROVA_INPUT_FLOW_H
#define KESTROVA_INPUT_FLOW_H

#include "host.h"
#include "status.h"
#include "stream.h"

#define KVX_MAX_FLOW_ID 0xFFFFFu

/** A flow of UDP packets. */
typedef struct kvx_in_flow_attr {
    /** Where the packets are sent to: a multicast group or the device's address, and a port that is not 0. */
    struct sockaddr_in local_addr;
    /** The sender: AF_INET with address 0 for any. With an address, the group is joined for that source. */
    struct sockaddr_in remote_addr;
    /** The tag of the flow's packets in kvx_in_packet_info, up to KVX_MAX_FLOW_ID. */
    uint32_t flow_id;
} kvx_in_flow_attr;
KVX_ASSERT_SIZE(kvx_in_flow_attr, 36);
KVX_ASSERT_OFFSET(kvx_in_flow_attr, remote_addr, 16);
KVX_ASSERT_OFFSET(kvx_in_flow_attr, flow_id, 32);

typedef kvx_in_flow_attr kvn_input_flow;

/**
 * The link layer of an extended flow. A MAC address is a 48-bit NUMBER whose most significant byte is the
 * first on the wire: 02:00:5e:10:20:30 is 0x02005E102030. Do not copy the bytes of an address into it.
 */
typedef struct kvx_flow_l2 {
    uint64_t src_mac : 48;
    uint64_t reserved : 16;
    uint64_t dst_mac : 48;
    /** A number in host byte order, of which the low 12 bits count. */
    uint64_t vlan_id : 16;
} kvx_flow_l2;
KVX_ASSERT_SIZE(kvx_flow_l2, 16);

/** In network byte order. */
typedef struct kvx_flow_l3 {
    uint32_t src_ip;
    uint32_t dst_ip;
} kvx_flow_l3;
KVX_ASSERT_SIZE(kvx_flow_l3, 8);

/** In network byte order. */
typedef struct kvx_flow_l4 {
    uint16_t src_port;
    uint16_t dst_port;
} kvx_flow_l4;
KVX_ASSERT_SIZE(kvx_flow_l4, 4);

#define KVX_APP_LAYER_ECPRI 1u

/** Makes the eCPRI word of an extended flow from ids of 16, 4, 6 and 12 bits. */
#define KVX_ECPRI_MATCH(pc_id, subframe_id, slot_id, section_id)                                             \
    ((uint64_t)(pc_id) | (uint64_t)(subframe_id) << 16 | (uint64_t)(slot_id) << 20 |                         \
     (uint64_t)(section_id) << 26)

/**
 * An extended flow. An eCPRI flow is told by the values of both MAC addresses, the VLAN id, the pc id, the
 * section id, and the lowest bit of the subframe id and of the slot id. Its masks and its tag are not used.
 */
typedef struct kvx_in_flow_attr_ex {
    kvx_flow_l2 l2_mask;
    kvx_flow_l2 l2_value;
    kvx_flow_l3 l3_mask;
    kvx_flow_l3 l3_value;
    kvx_flow_l4 l4_mask;
    kvx_flow_l4 l4_value;
    /** KVX_APP_LAYER_ECPRI. */
    uint32_t app_layer_type;
    uint32_t reserved0;
    uint64_t ecpri_mask;
    uint64_t ecpri_value;
    uint32_t flow_tag;
    uint32_t reserved1;
} kvx_in_flow_attr_ex;
KVX_ASSERT_SIZE(kvx_in_flow_attr_ex, 88);
KVX_ASSERT_OFFSET(kvx_in_flow_attr_ex, l2_value, 16);
KVX_ASSERT_OFFSET(kvx_in_flow_attr_ex, l3_mask, 32);
KVX_ASSERT_OFFSET(kvx_in_flow_attr_ex, l3_value, 40);
KVX_ASSERT_OFFSET(kvx_in_flow_attr_ex, l4_mask, 48);
KVX_ASSERT_OFFSET(kvx_in_flow_attr_ex, l4_value, 52);
KVX_ASSERT_OFFSET(kvx_in_flow_attr_ex, app_layer_type, 56);
KVX_ASSERT_OFFSET(kvx_in_flow_attr_ex, ecpri_mask, 64);
KVX_ASSERT_OFFSET(kvx_in_flow_attr_ex, ecpri_value, 72);
KVX_ASSERT_OFFSET(kvx_in_flow_attr_ex, flow_tag, 80);

/* ---- Legacy family ---- */

/**
 * Steers a flow to the stream, and joins its multicast group. A stream can have many flows, unless it has a
 * placement order. A flow of a dynamic header/data split stream cannot name a source port; a device takes up
 * to 2048 such flows, each for one stream only.
 *
 * @return KVX_ERR_PARAM_1 for an unknown stream, or a flow that is attached already; KVX_ERR_PARAM_2 for a
 * flow that is not valid; KVX_ERR_UNKNOWN_STREAM when a stream with a placement order has had its one flow.
 */
KVX_API kvx_status_t kvx_in_attach_flow(kvx_stream_id id, const kvx_in_flow_attr* flow_attr);

/** Takes a flow off the stream, and leaves its group. Describe it as it was attached. */
KVX_API kvx_status_t kvx_in_detach_flow(kvx_stream_id id, const kvx_in_flow_attr* flow_attr);

/**
 * Steers an eCPRI flow to a stream with the eCPRI placement order. A device takes up to 2000 such flows.
 *
 * @return KVX_ERR_STEERING unless the device has KVX_DEV_CONFIG_ECPRI_CONFIG in place; KVX_ERR_NO_RESOURCE
 * for one flow too many.
 */
KVX_API kvx_status_t kvx_in_attach_flow_ex(kvx_stream_id id, const kvx_in_flow_attr_ex* flow_attr);

/** Takes an eCPRI flow off the stream. Describe it as it was attached. */
KVX_API kvx_status_t kvx_in_detach_flow_ex(kvx_stream_id id, const kvx_in_flow_attr_ex* flow_attr);

/* ---- Versioned family ---- */

/** Clears the description of a flow. */
KVX_API void kvn_input_init_flow_v1(kvn_input_flow* flow);

/** Sets where the packets are sent to. Required. */
KVX_API void kvn_input_set_flow_local_addr_v1(kvn_input_flow* flow, const struct sockaddr_in* address);

/** Sets the sender. Verification requires it, if only as AF_INET with address 0. */
KVX_API void kvn_input_set_flow_remote_addr_v1(kvn_input_flow* flow, const struct sockaddr_in* address);

/** Sets the tag of the flow's packets, up to KVX_MAX_FLOW_ID. */
KVX_API void kvn_input_set_flow_tag_v1(kvn_input_flow* flow, uint32_t tag);

/** As kvx_in_attach_flow(). */
KVX_API kvx_status_t kvn_input_attach_flow_v1(kvx_stream_id id, const kvn_input_flow* flow);

/** As kvx_in_detach_flow(). */
KVX_API kvx_status_t kvn_input_detach_flow_v1(kvx_stream_id id, const kvn_input_flow* flow);

#endif
