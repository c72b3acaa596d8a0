#include "control_plane/capabilities.h"

#include "control_plane/trace.h"

#include <cstdlib>

namespace qlam {
namespace {

/// Where one member of the record comes from.
struct capability {
    const char* name;
    void (*store)(adapter_hca_capabilities&, uint64_t value);
    capability_type type;
    Field field; ///< Within the type's block. Bits 63 to 0 stand for a 64-bit word.
    bool hex = false;

    constexpr capability in_hex() const { return {name, store, type, field, true}; }
    constexpr capability traced_as(const char* other) const { return {other, store, type, field, hex}; }
};

// clang-format off
#define QLAM_CAP(member, type, byte, high, low)                                                              \
    capability{#member,                                                                                      \
               [](adapter_hca_capabilities& caps, uint64_t value) {                                          \
                   caps.member = static_cast<std::remove_reference_t<decltype(caps.member)>>(value);         \
               },                                                                                            \
               capability_type::type, Field{byte, high, low}}
#define QLAM_REFORMAT_CAP(member, ...) QLAM_CAP(flow_table_caps.reformat_flow_action_caps.member, __VA_ARGS__)
#define QLAM_RECEIVE_CAP(member, ...) QLAM_CAP(flow_table_caps.receive.member, __VA_ARGS__)
#define QLAM_MODIFY_CAP(member, ...) QLAM_RECEIVE_CAP(modify_flow_action_caps.member, __VA_ARGS__)

constexpr capability capabilities[] = {
    QLAM_CAP(device_frequency_khz, general, 0x09c, 31, 0),
    QLAM_CAP(tls_tx, general, 0x090, 30, 30),
    QLAM_CAP(tls_rx, general, 0x090, 29, 29),
    QLAM_CAP(general_object_types_encryption_key, general, 0x084, 12, 12),
    QLAM_CAP(log_max_dek, general, 0x0b4, 12, 8),
    QLAM_CAP(tls_1_2_aes_gcm_128_caps, tls, 0x000, 31, 31),
    QLAM_CAP(tls_1_2_aes_gcm_256_caps, tls, 0x000, 29, 29),
    QLAM_CAP(crypto, general, 0x08c, 22, 22),
    QLAM_CAP(sq_ts_format, general, 0x088, 31, 30),
    QLAM_CAP(rq_ts_format, general, 0x088, 29, 28),
    QLAM_CAP(lro_cap, ethernet_offloads, 0x000, 29, 29),
    QLAM_CAP(lro_psh_flag, ethernet_offloads, 0x000, 28, 28),
    QLAM_CAP(lro_time_stamp, ethernet_offloads, 0x000, 27, 27),
    QLAM_CAP(lro_max_msg_sz_mode, ethernet_offloads, 0x000, 26, 25),
    QLAM_CAP(lro_min_mss_size, ethernet_offloads, 0x008, 15, 0),
    QLAM_CAP(lro_timer_supported_periods[0], ethernet_offloads, 0x030, 7, 0),
    QLAM_CAP(lro_timer_supported_periods[1], ethernet_offloads, 0x034, 7, 0),
    QLAM_CAP(lro_timer_supported_periods[2], ethernet_offloads, 0x038, 7, 0),
    QLAM_CAP(lro_timer_supported_periods[3], ethernet_offloads, 0x03c, 7, 0),
    QLAM_CAP(ibq, general, 0x01c, 6, 6),
    QLAM_CAP(ibq_wire_protocol, ibq, 0x000, 63, 0).in_hex(),
    QLAM_CAP(ibq_max_scatter_offset, ibq, 0x00c, 23, 16),
    QLAM_CAP(general_object_types_parse_graph_node, general, 0x080, 2, 2),
    QLAM_CAP(parse_graph_node_in, parse_graph_node, 0x000, 31, 0).in_hex(),
    QLAM_CAP(parse_graph_header_length_mode, parse_graph_node, 0x008, 31, 16).in_hex(),
    QLAM_CAP(parse_graph_flow_match_sample_offset_mode, parse_graph_node, 0x008, 15, 0).in_hex(),
    QLAM_CAP(max_num_parse_graph_arc_in, parse_graph_node, 0x00c, 31, 24),
    QLAM_CAP(max_num_parse_graph_flow_match_sample, parse_graph_node, 0x00c, 15, 8),
    QLAM_CAP(parse_graph_flow_match_sample_id_in_out, parse_graph_node, 0x00c, 0, 0),
    QLAM_CAP(max_parse_graph_header_length_base_value, parse_graph_node, 0x010, 31, 16),
    QLAM_CAP(max_parse_graph_flow_match_sample_field_base_offset_value, parse_graph_node, 0x010, 7, 0),
    QLAM_CAP(parse_graph_header_length_field_mask_width, parse_graph_node, 0x014, 7, 0),
    QLAM_REFORMAT_CAP(max_size_reformat_insert_buff, general_2, 0x014, 31, 24),
    QLAM_REFORMAT_CAP(max_reformat_insert_offset, general_2, 0x014, 23, 16)
        .traced_as("flow_table_receive.reformat_flow_action_caps.max_reformat_insert_offset"),
    QLAM_RECEIVE_CAP(is_flow_action_non_tunnel_reformat_and_fwd_to_flow_table, general_2, 0x018, 30, 30),
    QLAM_CAP(is_flow_table_caps_supported, general, 0x034, 25, 25),
    QLAM_REFORMAT_CAP(max_log_num_of_packet_reformat, flow_table, 0x004, 20, 16),
    QLAM_RECEIVE_CAP(max_steering_depth, flow_table, 0x000, 7, 0),
    QLAM_RECEIVE_CAP(is_flow_table_supported, flow_table, 0x040, 31, 31),
    QLAM_RECEIVE_CAP(is_flow_action_tag_supported, flow_table, 0x040, 30, 30),
    QLAM_RECEIVE_CAP(is_flow_action_modify_supported, flow_table, 0x040, 28, 28),
    QLAM_RECEIVE_CAP(is_flow_action_reformat_supported, flow_table, 0x040, 24, 24),
    QLAM_RECEIVE_CAP(is_flow_action_reformat_from_type_insert_supported, flow_table, 0x04c, 29, 29),
    QLAM_RECEIVE_CAP(is_flow_action_reformat_and_modify_supported, flow_table, 0x040, 11, 11),
    QLAM_RECEIVE_CAP(is_flow_action_reformat_and_fwd_to_flow_table, flow_table, 0x040, 6, 6),
    QLAM_RECEIVE_CAP(max_log_size_flow_table, flow_table, 0x044, 29, 24),
    QLAM_RECEIVE_CAP(max_flow_table_level, flow_table, 0x044, 7, 0),
    QLAM_RECEIVE_CAP(max_log_num_of_flow_table, flow_table, 0x04c, 7, 0),
    QLAM_RECEIVE_CAP(max_log_num_of_flow_rule, flow_table, 0x054, 7, 0),
    QLAM_RECEIVE_CAP(is_flow_action_reparse_supported, flow_table, 0x04c, 21, 21),
    QLAM_MODIFY_CAP(max_obj_log_num, flow_table, 0x044, 23, 16),
    QLAM_MODIFY_CAP(max_obj_in_flow_rule, flow_table, 0x044, 15, 8),
    QLAM_MODIFY_CAP(log_max_num_header_modify_argument, flow_table, 0x0ec, 28, 24),
    QLAM_MODIFY_CAP(log_header_modify_argument_granularity, flow_table, 0x0ec, 19, 16),
    QLAM_MODIFY_CAP(log_header_modify_argument_max_alloc, flow_table, 0x0ec, 12, 8),
    QLAM_MODIFY_CAP(set_fields_support.outer_ethertype, flow_table, 0x200, 29, 29),
    QLAM_MODIFY_CAP(set_fields_support.outer_udp_dport, flow_table, 0x200, 12, 12),
    QLAM_MODIFY_CAP(set_fields_support.metadata_reg_c_0, flow_table, 0x20c, 0, 0),
    QLAM_MODIFY_CAP(set_fields_support.metadata_reg_c_1, flow_table, 0x20c, 1, 1),
    QLAM_MODIFY_CAP(copy_fields_support.outer_udp_dport, flow_table, 0x240, 12, 12),
    QLAM_MODIFY_CAP(copy_fields_support.metadata_reg_c_0, flow_table, 0x24c, 0, 0),
    QLAM_MODIFY_CAP(copy_fields_support.metadata_reg_c_1, flow_table, 0x24c, 1, 1),
    QLAM_RECEIVE_CAP(ft_field_support.outer_udp_dport, flow_table, 0x060, 12, 12),
    QLAM_RECEIVE_CAP(ft_field_support.prog_sample_field, flow_table, 0x064, 6, 6),
    QLAM_RECEIVE_CAP(ft_field_support.metadata_reg_c_0, flow_table, 0x06c, 0, 0),
    QLAM_RECEIVE_CAP(ft_field_support.metadata_reg_c_1, flow_table, 0x06c, 1, 1),
    QLAM_CAP(synchronize_dek, crypto, 0x000, 28, 28),
    QLAM_CAP(log_max_num_deks, crypto, 0x004, 20, 16),
};

constexpr capability nvmeotcp_enabled = QLAM_CAP(nvmeotcp_caps.enabled, general, 0x010, 9, 9);

/// Meaningful only when the feature is enabled.
constexpr capability nvmeotcp_details[] = {
    QLAM_CAP(nvmeotcp_caps.zerocopy, nvmeotcp, 0x000, 31, 31),
    QLAM_CAP(nvmeotcp_caps.crc_rx, nvmeotcp, 0x000, 30, 30),
    QLAM_CAP(nvmeotcp_caps.crc_tx, nvmeotcp, 0x000, 29, 29),
    QLAM_CAP(nvmeotcp_caps.log_max_nvmeotcp_tag_buffer_table, nvmeotcp, 0x004, 12, 8),
    QLAM_CAP(nvmeotcp_caps.log_max_nvmeotcp_tag_buffer_size, nvmeotcp, 0x004, 4, 0),
};
// clang-format on

const capability_reply& reply_of(capability_type type, const caps_map& replies)
{
    const auto found = replies.find(type);
    if (found == replies.end()) {
        // A fault of the program, not of the adapter: a failed query still leaves its reply.
        QLAM_FATAL("Incorrect caps_map object");
        std::exit(EXIT_FAILURE);
    }
    return found->second;
}

uint64_t copy_capability(const capability& row, const caps_map& replies, adapter_hca_capabilities& caps)
{
    const capability_reply& reply = reply_of(row.type, replies);
    const Field field = row.field.at(header::size);
    const uint64_t value = field.high == 63 ? reply.get(Field64{field.byte}) : reply.get(field);
    row.store(caps, value);
    return value;
}

void read_nvmeotcp(const caps_map& replies, adapter_hca_capabilities& caps)
{
    if (!copy_capability(nvmeotcp_enabled, replies, caps)) {
        QLAM_TRACE("Capability - nvmeotcp: DISABLED");
        return;
    }
    for (const capability& row : nvmeotcp_details)
        copy_capability(row, replies, caps);

    const nvmeotcp_capabilities& read = caps.nvmeotcp_caps;
    QLAM_TRACE("Capability - nvmeotcp: ENABLED - zerocopy:%d, crc_rx: %d, crc_tx: %d, version: %d, "
               "log_max_nvmeotcp_tag_buffer_table: %d, log_max_nvmeotcp_tag_buffer_size: %d",
               read.zerocopy, read.crc_rx, read.crc_tx, read.version, read.log_max_nvmeotcp_tag_buffer_table,
               read.log_max_nvmeotcp_tag_buffer_size);
}

} // namespace

adapter_hca_capabilities read_capabilities(const caps_map& replies)
{
    adapter_hca_capabilities caps{};
    for (const capability& row : capabilities) {
        const unsigned long long value = copy_capability(row, replies, caps);
        if (row.hex)
            QLAM_TRACE("Capability - %s: 0x%llx", row.name, value);
        else
            QLAM_TRACE("Capability - %s: %d", row.name, static_cast<int>(value));
    }
    read_nvmeotcp(replies, caps);
    return caps;
}

} // namespace qlam
