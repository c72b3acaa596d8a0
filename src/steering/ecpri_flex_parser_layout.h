// The headers of an eCPRI IQ data message, up to the end of its first section header.
#pragma once

#include "steering/flex_parser_layout.h"

namespace kestrova {

constexpr uint16_t ethertype_ecpri = 0xAEFE;

class ECPRIFlexParserLayout final : public FlexParserLayout {
public:
    enum FieldId : uint32_t { pc_id = 0, slot_id = 1, subframe_id = 2, section_id = 3 };

    explicit ECPRIFlexParserLayout(std::shared_ptr<Device> device) : FlexParserLayout{std::move(device)} {}

private:
    std::vector<qlam::parser_graph_node_attr> define_nodes() const override
    {
        return {{.header_length_base_value = 16,
                 .samples = {word_at(4), word_at(8), word_at(12)},
                 .in_arcs = {{.compare_condition_value = ethertype_ecpri,
                              .arc_parse_graph_node = qlam::PARSE_GRAPH_ARC_MAC}}}};
    }

    std::vector<FieldDefinition> define_fields() const override
    {
        return {
            {pc_id, 0, 0xFFFF'0000},
            {slot_id, 1, 0x0000'0FC0},
            {subframe_id, 1, 0x0000'F000},
            {section_id, 2, 0xFFF0'0000},
        };
    }
};

} // namespace kestrova
