#include "steering/rtp_dhds_pipeline.h"

#include "steering/rtp_dhds_flex_parser_layout.h"
#include "util/udp_headers.h"

namespace kestrova::steering::rtpdhds {
namespace {

using Parser = RTPDHDSFlexParserLayout;

// RFC 3550, section 5.1.
constexpr uint32_t rtp_fixed_size = 12;
constexpr uint32_t csrc_size = 4;
constexpr uint32_t most_csrcs = 15;

// The payload header of SMPTE ST 2110-20.
constexpr uint32_t extended_sequence_size = 2;
constexpr uint32_t srd_size = 6;
constexpr uint32_t srd_length_size = 2;

/// One length that the headers of a packet can have.
struct PaddingCaseKey {
    uint32_t csrc_count = 0;
    /// Without data in the first SRD, the payload header is taken to end with that SRD's length.
    bool has_rows = false;
    bool first_continues = false;
    bool second_continues = false;

    constexpr uint32_t header_size() const
    {
        const uint32_t srd_count = 1u + first_continues + (first_continues && second_continues);
        return rtp_fixed_size + csrc_count * csrc_size + extended_sequence_size +
               (has_rows ? srd_count * srd_size : srd_length_size);
    }
};

constexpr uint32_t padded_header_size(uint32_t max_csrc_count)
{
    return PaddingCaseKey{max_csrc_count, true, true, true}.header_size();
}

static_assert(padded_header_size(0) == 32 && padded_header_size(most_csrcs) == 92);

Padding padding_of(const Shape& shape, const PaddingCaseKey& key)
{
    return {.offset = static_cast<uint8_t>(udp_header_size + key.header_size()),
            .size = static_cast<uint16_t>(padded_header_size(shape.max_csrc_count) - key.header_size())};
}

uint32_t csrc_cases(const Shape& shape)
{
    return shape.max_csrc_count + 1;
}

/// For each CSRC count: one rule for a zero length, and one for each pair of continuation bits.
uint32_t smpte_case_count(const Shape& shape)
{
    return (1 + 4) * csrc_cases(shape);
}

qlam::flow_group_attr root_criteria(const Shape& shape, uint32_t source_mask)
{
    return {.match_criteria_enable = qlam::MATCH_OUTER_HEADERS,
            .match_criteria = {.ethertype = UINT16_MAX,
                               .vlan_id = shape.matches_vlan ? uint16_t{UINT16_MAX} : uint16_t{0},
                               .src_ip = source_mask,
                               .dst_ip = UINT32_MAX,
                               .ip_protocol = UINT8_MAX,
                               .ip_version = 0xF,
                               .l4_type = qlam::l4_protocol::udp,
                               .dst_port = UINT16_MAX}};
}

} // namespace

Shape Shape::from(uint64_t support_flags, uint16_t vlan_id)
{
    return {.max_csrc_count = support_flags & ENABLE_CSRC_PARSING ? most_csrcs : 0,
            .matches_vlan = vlan_id != 0};
}

std::vector<TableStep> rtpdhds_table_steps(const Shape& shape)
{
    return {
        {Table::forward_to_rq, max_flows, 0},
        {Table::smpte_case, smpte_case_count(shape), qlam::FLOW_TABLE_REFORMAT},
        {Table::rtp_extension, 2, qlam::FLOW_TABLE_REFORMAT},
        {Table::port_rewrite, 2, 0},
    };
}

std::vector<GroupStep> rtpdhds_group_steps(const Shape& shape)
{
    constexpr uint8_t headers = qlam::MATCH_OUTER_HEADERS;
    constexpr uint8_t registers = qlam::MATCH_METADATA_REGISTERS;
    constexpr uint8_t samples = qlam::MATCH_PROGRAMMABLE_FIELDS;
    // Of two rules that match, the one in the lower entry wins: a zero length, whatever the other bits say.
    return {
        {Group::forward_to_rq,
         Table::forward_to_rq,
         {0, max_flows - 1, registers, {.metadata_reg_c_0 = UINT32_MAX}}},
        {Group::zero_srd_length,
         Table::smpte_case,
         {0, csrc_cases(shape) - 1, samples},
         {Parser::csrc_count, Parser::first_srd_length}},
        {Group::srd_continuation,
         Table::smpte_case,
         {csrc_cases(shape), smpte_case_count(shape) - 1, samples},
         {Parser::csrc_count, Parser::first_srd_continues, Parser::second_srd_continues}},
        {Group::rtp_extension, Table::rtp_extension, {0, 1, samples}, {Parser::extension_bit}},
        {Group::port_rewrite, Table::port_rewrite, {0, 0, headers, {.ethertype = UINT16_MAX}}},
        {Group::root_any_source, Table::root, root_criteria(shape, 0)},
        {Group::root_source_ip, Table::root, root_criteria(shape, UINT32_MAX)},
    };
}

std::vector<RuleStep> smpte_case_rules(const Shape& shape)
{
    std::vector<RuleStep> rules;
    const auto add = [&](Group group, const PaddingCaseKey& key, std::vector<FieldValue> fields) {
        rules.push_back({.group = group,
                         .flow_index = static_cast<uint32_t>(rules.size()),
                         .parser_fields = std::move(fields),
                         .padding = padding_of(shape, key),
                         .actions = {Action::to_forward_to_rq}});
    };

    for (uint32_t csrcs = 0; csrcs < csrc_cases(shape); ++csrcs)
        add(Group::zero_srd_length, {csrcs}, {{Parser::csrc_count, csrcs}, {Parser::first_srd_length, 0}});

    for (uint32_t csrcs = 0; csrcs < csrc_cases(shape); ++csrcs) {
        for (const bool first : {false, true}) {
            for (const bool second : {false, true})
                add(Group::srd_continuation, {csrcs, true, first, second},
                    {{Parser::csrc_count, csrcs},
                     {Parser::first_srd_continues, first},
                     {Parser::second_srd_continues, second}});
        }
    }
    return rules;
}

RuleStep rtp_extension_rule()
{
    return {.group = Group::rtp_extension,
            .parser_fields = {{Parser::extension_bit, 0}},
            .actions = {Action::to_smpte_case}};
}

RuleStep port_rewrite_rule()
{
    return {.group = Group::port_rewrite,
            .match = {.ethertype = ethertype_ipv4},
            .actions = {Action::set_parser_port, Action::to_rtp_extension, Action::reparse}};
}

} // namespace kestrova::steering::rtpdhds
