// The RTP header (RFC 3550) and, behind it, the payload header of SMPTE ST 2110-20 with its one to three
// sample row data (SRD) headers.
#pragma once

#include "steering/flex_parser_layout.h"

namespace kestrova {

/// The parser takes what is sent to this UDP port for RTP. An arc has room for one port only, so the steering
/// gives it to the packets of every split flow for as long as they are parsed.
constexpr uint16_t rtp_parser_port = 9;

class RTPDHDSFlexParserLayout final : public FlexParserLayout {
public:
    enum FieldId : uint32_t {
        extension_bit = 0,
        csrc_count = 1,
        first_srd_length = 2,
        first_srd_continues = 3,
        second_srd_continues = 4,
    };

    explicit RTPDHDSFlexParserLayout(std::shared_ptr<Device> device) : FlexParserLayout{std::move(device)} {}

private:
    std::vector<qlam::parser_graph_node_attr> define_nodes() const override
    {
        constexpr uint32_t rtp_node = 0;
        // 12 bytes, and 4 for each CSRC.
        const qlam::parser_graph_node_attr rtp{
            .header_length_base_value = 12,
            .header_length_field_offset = 2,
            .header_length_field_mask = 0xF,
            .header_length_mode = qlam::PARSE_GRAPH_LENGTH_FIELD,
            .header_length_field_shift = 2,
            .samples = {word_at(0)},
            .in_arcs = {{.compare_condition_value = rtp_parser_port,
                         .arc_parse_graph_node = qlam::PARSE_GRAPH_ARC_UDP}}};
        const qlam::parser_graph_node_attr payload_header{
            .header_length_base_value = 20,
            .samples = {word_at(0), word_at(4), word_at(12)},
            .in_arcs = {{.arc_parse_graph_node = qlam::PARSE_GRAPH_ARC_FLEX_NODE,
                         .parse_graph_node_handle = rtp_node}}};
        return {rtp, payload_header};
    }

    std::vector<FieldDefinition> define_fields() const override
    {
        return {
            {extension_bit, 0, 0x1000'0000},        // X
            {csrc_count, 0, 0x0F00'0000},           // CC
            {first_srd_length, 1, 0x0000'FFFF},     // behind the extended sequence number
            {first_srd_continues, 2, 0x0000'8000},  // C of the first SRD
            {second_srd_continues, 3, 0x8000'0000}, // C of the second
        };
    }
};

} // namespace kestrova
