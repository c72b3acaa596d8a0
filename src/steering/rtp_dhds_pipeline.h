// The pipeline for RTP dynamic header/data split, as data.
//
// A receive queue splits every packet at one offset, but the RTP and SMPTE ST 2110-20 headers vary in length.
// The pipeline therefore inserts zeros behind them, until they are as long as the longest:
//
//   root            a rule for each flow notes the flow's TIR number in register c0
//   port_rewrite    saves the UDP port in register c1, sets the parser's port, and parses again
//   rtp_extension   passes only packets without a header extension
//   smpte_case      a rule for each length of the headers inserts the padding
//   forward_to_rq   a rule for each flow, found by c0, restores the port, tags the packet and delivers it
#pragma once

#include "control_plane/flow_table.h"

#include <cstdint>
#include <vector>

namespace kestrova::steering {

enum RTPDHDSSupportFlags : uint64_t { NONE = 0, ENABLE_SMPTE_2110_20 = 1, ENABLE_CSRC_PARSING = 2 };

namespace rtpdhds {

constexpr uint32_t max_flows = 2048;

/// A table's number is also its level above the root table.
enum class Table : uint32_t {
    root = 0,
    port_rewrite = 1,
    rtp_extension = 2,
    smpte_case = 3,
    forward_to_rq = 4,
};

enum class Group : uint32_t {
    root_any_source = 0,
    root_source_ip = 1,
    // These two are never made: a flow cannot name a source port.
    root_source_port = 2,
    root_source_ip_and_port = 3,
    port_rewrite = 4,
    rtp_extension = 5,
    zero_srd_length = 6,
    srd_continuation = 7,
    forward_to_rq = 8,
};

/// The actions that rules share, beside the paddings.
enum class Action : uint32_t {
    to_port_rewrite = 0,
    set_parser_port = 1,
    to_rtp_extension = 2,
    to_smpte_case = 3,
    to_forward_to_rq = 5,
    reparse = 6,
    restore_port = 7,
};

// Found by fmt, so that both are logged as their numbers.

constexpr uint32_t format_as(Table table)
{
    return static_cast<uint32_t>(table);
}

constexpr uint32_t format_as(Group group)
{
    return static_cast<uint32_t>(group);
}

/// What the pipeline of one device depends on.
struct Shape {
    uint32_t max_csrc_count = 0;
    bool matches_vlan = false;

    static Shape from(uint64_t support_flags, uint16_t vlan_id);
};

struct TableStep {
    Table table{};
    uint32_t entries = 0;
    uint64_t flags = 0;
};

struct GroupStep {
    Group group{};
    Table table{};
    qlam::flow_group_attr attributes;
    /// Fields of the parser layout, each compared whole.
    std::vector<uint32_t> parser_fields;
};

/// Zeros to insert. Paddings of one size have one offset, and so share an action.
struct Padding {
    /// From the start of the UDP header.
    uint8_t offset = 0;
    /// 0 for none.
    uint16_t size = 0;
};

struct FieldValue {
    uint32_t field = 0;
    uint32_t value = 0;
};

struct RuleStep {
    Group group{};
    uint32_t flow_index = 0;
    qlam::match_params match;
    /// In the order of the group's fields.
    std::vector<FieldValue> parser_fields;
    Padding padding;
    std::vector<Action> actions;
};

// Each list is in the order of building: from the last table to the first, so that no packet is sent on to a
// table that is not ready for it.

std::vector<TableStep> rtpdhds_table_steps(const Shape& shape);
std::vector<GroupStep> rtpdhds_group_steps(const Shape& shape);
std::vector<RuleStep> smpte_case_rules(const Shape& shape);
RuleStep rtp_extension_rule();
RuleStep port_rewrite_rule();

} // namespace rtpdhds
} // namespace kestrova::steering
