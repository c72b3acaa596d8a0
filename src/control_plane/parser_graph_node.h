// A node of the adapter's parse graph teaches its parser one more header: how long it is, which header leads
// into it, and which of its fields are sampled for flow rules to match on.
#pragma once

#include "control_plane/obj.h"

#include <vector>

namespace qlam {

enum parse_graph_length_mode : uint32_t {
    PARSE_GRAPH_LENGTH_FIXED = 0,
    PARSE_GRAPH_LENGTH_FIELD = 1,
};

/// The header that an arc comes from.
enum parse_graph_arc_node : uint8_t {
    PARSE_GRAPH_ARC_NONE = 0,
    PARSE_GRAPH_ARC_MAC = 2,
    PARSE_GRAPH_ARC_UDP = 5,
    PARSE_GRAPH_ARC_FLEX_NODE = 0x1f, ///< The node that `parse_graph_node_handle` names.
};

struct parse_graph_sample {
    bool enabled = false;
    uint16_t field_offset = 0;
    uint32_t offset_mode = 0; ///< 4 bits.
    uint32_t field_offset_mask = 0;
    uint32_t field_offset_shift = 0; ///< 4 bits.
    uint8_t field_base_offset = 0;   ///< Bytes from the start of the header.
    uint32_t tunnel_mode = 0;        ///< 3 bits.
    uint32_t field_id = 0;           ///< 0 unless the adapter takes sample ids from the caller.
};

struct parse_graph_arc {
    uint16_t compare_condition_value = 0;
    bool start_inner_tunnel = false;
    uint8_t arc_parse_graph_node = PARSE_GRAPH_ARC_NONE;
    uint32_t parse_graph_node_handle = 0;
};

struct parser_graph_node_attr {
    uint16_t header_length_base_value = 0;   ///< Bytes.
    uint16_t header_length_field_offset = 0; ///< Bits.
    uint32_t header_length_field_mask = 0;
    uint32_t header_length_mode = PARSE_GRAPH_LENGTH_FIXED;
    uint32_t header_length_field_shift = 0;  ///< 4 bits.
    std::vector<parse_graph_sample> samples; ///< At most 8.
    std::vector<parse_graph_arc> in_arcs;    ///< Exactly one.
};

/// Made by `adapter::create_parser_graph_node`.
class parser_graph_node final : public obj {
public:
    parser_graph_node(dcmd::ctx* ctx, const parser_graph_node_attr& attr);

    /// Reads the ids that the adapter gave to the samples; `query_failed` unless every sample has one.
    status query();

    /// In the order of the samples.
    void get_sample_ids(std::vector<uint32_t>& ids) const { ids = sample_ids_; }

    status get_id(uint32_t& id) const override;

private:
    friend class adapter;

    status create();

    parser_graph_node_attr attr_;
    std::vector<uint32_t> sample_ids_;
    uint32_t node_id_ = 0;
};

} // namespace qlam
