#include "steering/flex_parser_layout.h"

#include "core/log.h"

#include <bit>

namespace kestrova {

FlexParserLayout::~FlexParserLayout()
{
    for (ParserNode& node : nodes_)
        node.release();
}

kvx_status_t FlexParserLayout::create()
{
    std::vector<uint32_t> sample_ids;
    for (qlam::parser_graph_node_attr& attributes : define_nodes()) {
        for (qlam::parse_graph_arc& arc : attributes.in_arcs) {
            if (arc.arc_parse_graph_node == qlam::PARSE_GRAPH_ARC_FLEX_NODE)
                arc.parse_graph_node_handle = nodes_.at(arc.parse_graph_node_handle)->node_id;
        }
        std::vector<uint32_t> node_sample_ids;
        ParserNode node;
        if (const kvx_status_t status = device().create_flex_parser_node(attributes, node_sample_ids, node)) {
            KV_LOG(error, "Failed to create Flex parser node, status: {}", status);
            return status;
        }
        nodes_.push_back(std::move(node));
        sample_ids.insert(sample_ids.end(), node_sample_ids.begin(), node_sample_ids.end());
    }

    for (const FieldDefinition& field : define_fields())
        fields_[field.id] = {sample_ids.at(field.sample_index), field.mask};
    return KVX_OK;
}

bool FlexParserLayout::get_field_info(uint32_t field_id, uint32_t& sample_id, uint32_t& mask) const
{
    const auto found = fields_.find(field_id);
    if (found == fields_.end()) {
        KV_LOG(error, "Invalid field ID {}", field_id);
        return false;
    }
    sample_id = found->second.sample_id;
    mask = found->second.mask;
    return true;
}

qlam::parse_graph_sample FlexParserLayout::word_at(uint8_t offset)
{
    constexpr uint32_t sample_tunnel_mode = 2;
    return {.enabled = true, .field_base_offset = offset, .tunnel_mode = sample_tunnel_mode};
}

void set_flex_parser_field(const FlexParserLayout& layout, SampleValues& values, uint32_t field_id,
                           uint32_t value)
{
    uint32_t sample_id = 0;
    uint32_t mask = 0;
    if (!layout.get_field_info(field_id, sample_id, mask) || mask == 0) {
        KV_LOG(debug, "No value was set for field id: {}", field_id);
        return;
    }
    values[sample_id] |= value << std::countr_zero(mask);
}

} // namespace kestrova
