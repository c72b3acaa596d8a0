// What an adapter can do: the replies to QUERY_HCA_CAP, and the compact record that is drawn from them.
#pragma once

#include "control_plane/command.h"

#include <cstdint>
#include <map>

namespace qlam {

// In all of these records a flag is 0 or 1.

struct reformat_flow_action_capabilities {
    uint8_t max_size_reformat_insert_buff;
    uint8_t max_reformat_insert_offset;
    uint8_t max_log_num_of_packet_reformat;
};

struct set_fields_capabilities {
    uint8_t outer_ethertype;
    uint8_t outer_udp_dport;
    uint8_t metadata_reg_c_0;
    uint8_t metadata_reg_c_1;
};

struct copy_fields_capabilities {
    uint8_t outer_udp_dport;
    uint8_t metadata_reg_c_0;
    uint8_t metadata_reg_c_1;
};

struct modify_flow_action_capabilities {
    uint8_t max_obj_log_num;
    uint32_t max_obj_in_flow_rule;
    uint8_t log_max_num_header_modify_argument;
    uint8_t log_header_modify_argument_granularity;
    uint8_t log_header_modify_argument_max_alloc;
    set_fields_capabilities set_fields_support;
    copy_fields_capabilities copy_fields_support;
};

struct match_fields_capabilities {
    uint8_t outer_udp_dport;
    uint8_t prog_sample_field;
    uint8_t metadata_reg_c_0;
    uint8_t metadata_reg_c_1;
};

struct flow_table_type_capabilities {
    uint8_t is_flow_table_supported;
    uint8_t is_flow_action_tag_supported;
    uint8_t is_flow_action_modify_supported;
    uint8_t is_flow_action_reformat_supported;
    uint8_t is_flow_action_reformat_from_type_insert_supported;
    uint8_t is_flow_action_non_tunnel_reformat_and_fwd_to_flow_table;
    uint8_t is_flow_action_reformat_and_modify_supported;
    uint8_t is_flow_action_reformat_and_fwd_to_flow_table;
    uint32_t max_steering_depth;
    uint8_t max_log_size_flow_table;
    uint32_t max_flow_table_level;
    uint8_t max_log_num_of_flow_table;
    uint8_t max_log_num_of_flow_rule;
    uint8_t is_flow_action_reparse_supported;
    modify_flow_action_capabilities modify_flow_action_caps;
    match_fields_capabilities ft_field_support;
};

struct flow_table_capabilities {
    reformat_flow_action_capabilities reformat_flow_action_caps;
    flow_table_type_capabilities receive;
};

struct nvmeotcp_capabilities {
    uint8_t enabled;
    uint8_t zerocopy;
    uint8_t crc_rx;
    uint8_t crc_tx;
    uint8_t version; ///< Always 0.
    uint8_t log_max_nvmeotcp_tag_buffer_table;
    uint8_t log_max_nvmeotcp_tag_buffer_size;
};

struct adapter_hca_capabilities {
    uint32_t device_frequency_khz;

    uint8_t tls_tx;
    uint8_t tls_rx;
    uint8_t tls_1_2_aes_gcm_128_caps;
    uint8_t tls_1_2_aes_gcm_256_caps;
    uint8_t general_object_types_encryption_key;
    uint8_t synchronize_dek;
    uint8_t log_max_num_deks;
    uint8_t log_max_dek;
    uint8_t crypto;

    uint8_t sq_ts_format;
    uint8_t rq_ts_format;

    uint8_t lro_cap;
    uint8_t lro_psh_flag;
    uint8_t lro_time_stamp;
    uint8_t lro_max_msg_sz_mode;
    uint16_t lro_min_mss_size;
    uint8_t lro_timer_supported_periods[4];

    uint8_t ibq;                ///< Direct packet placement.
    uint64_t ibq_wire_protocol; ///< One bit for each protocol that packets can be placed by.
    uint16_t ibq_max_scatter_offset;

    uint8_t general_object_types_parse_graph_node;
    uint32_t parse_graph_node_in;                       ///< One bit for each kind of header that may lead in.
    uint16_t parse_graph_header_length_mode;            ///< One bit for each mode.
    uint16_t parse_graph_flow_match_sample_offset_mode; ///< One bit for each mode.
    uint8_t max_num_parse_graph_arc_in;
    uint8_t max_num_parse_graph_flow_match_sample;
    uint8_t parse_graph_flow_match_sample_id_in_out;
    uint16_t max_parse_graph_header_length_base_value;
    uint8_t max_parse_graph_flow_match_sample_field_base_offset_value;
    uint8_t parse_graph_header_length_field_mask_width;

    uint8_t is_flow_table_caps_supported;
    flow_table_capabilities flow_table_caps;

    nvmeotcp_capabilities nvmeotcp_caps;
};

enum class capability_type : int {
    general = 0x00,
    ethernet_offloads = 0x01,
    flow_table = 0x07,
    tls = 0x11,
    ibq = 0x12,
    nvmeotcp = 0x19,
    crypto = 0x1a,
    parse_graph_node = 0x1c,
    general_2 = 0x20,
};

/// In the order in which they are queried.
constexpr capability_type capability_types[] = {
    capability_type::general,
    capability_type::tls,
    capability_type::parse_graph_node,
    capability_type::ethernet_offloads,
    capability_type::general_2,
    capability_type::flow_table,
    capability_type::ibq,
    capability_type::nvmeotcp,
    capability_type::crypto,
};

/// The reply header, then the type's capability block.
using capability_reply = Reply<header::size + 4096>;
using caps_map = std::map<capability_type, capability_reply>;

/// Draws the record from one reply of each type, and traces every field.
adapter_hca_capabilities read_capabilities(const caps_map& replies);

} // namespace qlam
