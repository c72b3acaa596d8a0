/*
 * Decides which requested capability bits an adapter can serve. supported_capabilities walks a
 * table that pairs each public bit with a predicate over the adapter's reported capabilities, and
 * gathers the bits whose predicate holds. The predicates keep no state and log their inputs at
 * debug level, so a refusal can be traced from the log. The check for dynamic header data split is
 * the long one: it builds a list of named conditions first and then judges the list as a whole.
 */
#include "device/capability_checks.h"

#include "core/format_text.h"
#include "core/log.h"

#include <kestrova/device.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using Capabilities = qlam::adapter_hca_capabilities;

// The values are bit positions in ibq_wire_protocol, not masks, so they must not be renumbered.
enum class WireProtocol { rtp_seqn = 0, rtp_ext_seqn = 1, ecpri = 4 };

// Shifts the protocol's bit down to position 0 and tests it. With ibq_wire_protocol at 0x12, bits
// 1 and 4 are set, so rtp_ext_seqn and ecpri pass and rtp_seqn does not.
bool places_by(const Capabilities& caps, WireProtocol protocol)
{
    return (caps.ibq_wire_protocol >> static_cast<int>(protocol) & 1) != 0;
}

bool is_rtc_clock_supported(const Capabilities& caps)
{
    KV_LOG(debug, "Device capability for KVX_CAP_PTP_CLOCK - sq_ts_format: {}, rq_ts_foramt: {}",
           caps.sq_ts_format, caps.rq_ts_format);
    // Both formats must be non-zero; one direction alone is not enough.
    return caps.sq_ts_format && caps.rq_ts_format;
}

bool is_stream_ecpri_symbol_prb_placement_order_supported(const Capabilities& caps)
{
    const auto& receive = caps.flow_table_caps.receive;
    // Held in a variable because it is both logged and tested.
    const uint8_t sets_ethertype = receive.modify_flow_action_caps.set_fields_support.outer_ethertype;
    const bool by_ecpri = places_by(caps, WireProtocol::ecpri);
    KV_LOG(debug,
           "Device capability for KVX_DEV_CAP_EX_STREAM_ECPRI_SYMBOL_PRB_PLACEMENT_ORDER - "
           "general_object_types_parse_graph_node: {}, dpp: {}, dpp_wire_protocol: {:#x}, "
           "is_ecpri_dpp_wire_protocol_supported: {}, flow_table_caps.receive.is_flow_table_supported: {}, "
           "flow_table_caps.receive.is_flow_action_modify_supported: {}, "
           "flow_table_caps.receive.is_flow_action_reformat_from_type_insert_supported: {}, "
           "flow_table_caps.receive.modify_flow_action_caps.set_fields_support.outer_ethertype: {}",
           caps.general_object_types_parse_graph_node, caps.ibq, caps.ibq_wire_protocol, by_ecpri,
           receive.is_flow_table_supported, receive.is_flow_action_modify_supported,
           receive.is_flow_action_reformat_from_type_insert_supported, sets_ethertype);
    // Every term is required: the parse graph node, placement by the eCPRI protocol, and receive
    // flow tables that can reformat packets and set the outer ethertype.
    return caps.general_object_types_parse_graph_node && caps.ibq && by_ecpri &&
           receive.is_flow_table_supported && receive.is_flow_action_reformat_from_type_insert_supported &&
           receive.is_flow_action_reformat_supported && sets_ethertype;
}

bool is_stream_rtp_seqn_placement_order_supported(const Capabilities& caps)
{
    const bool by_seqn = places_by(caps, WireProtocol::rtp_seqn);
    KV_LOG(debug,
           "Device capability for KVX_DEV_CAP_STREAM_RTP_SEQN_PLACEMENT_ORDER - dpp: {}, "
           "dpp_wire_protocol: {:#x}, is_rtp_seqn_dpp_wire_protocol_supported: {}",
           caps.ibq, caps.ibq_wire_protocol, by_seqn);
    // The protocol bit counts only together with ibq itself.
    return caps.ibq && by_seqn;
}

bool is_stream_rtp_ext_seqn_placement_order_supported(const Capabilities& caps)
{
    const bool by_ext_seqn = places_by(caps, WireProtocol::rtp_ext_seqn);
    KV_LOG(debug,
           "Device capability for KVX_DEV_CAP_STREAM_RTP_EXT_SEQN_PLACEMENT_ORDER - dpp: {}, "
           "dpp_wire_protocol: {:#x}, is_rtp_ext_seqn_dpp_wire_protocol_supported: {}",
           caps.ibq, caps.ibq_wire_protocol, by_ext_seqn);
    return caps.ibq && by_ext_seqn;
}

// One requirement of the dynamic header data split, kept with its reported value so that the same
// list serves both the verdict and the log.
struct Condition {
    std::string name;
    uint32_t value;
    // Worked out when the entry is made, since the rule differs between entries: a minimum, an
    // exact 1 or a single bit.
    bool holds;
};

/// A condition's place in the list is the index that the log gives for it.
std::vector<Condition> dynamic_hds_conditions(const Capabilities& caps)
{
    std::vector<Condition> conditions;
    // Both lambdas capture this by reference, so each assignment below renames the entries that
    // follow it. It affects the log text only, not which field is read.
    std::string prefix;
    const auto at_least = [&](const char* name, uint32_t value, uint32_t minimum) {
        conditions.push_back({prefix + name, value, value >= minimum});
    };
    const auto flag = [&](const char* name, uint32_t value) {
        // Exactly 1 is needed; any other non-zero value fails.
        conditions.push_back({prefix + name, value, value == 1});
    };

    prefix = "hca_caps.";
    // This entry has index 0. Inserting or reordering entries shifts the indices that the log
    // reports.
    flag("general_object_types_parse_graph_node", caps.general_object_types_parse_graph_node);
    at_least("max_num_parse_graph_arc_in", caps.max_num_parse_graph_arc_in, 1);
    at_least("max_num_parse_graph_flow_match_sample", caps.max_num_parse_graph_flow_match_sample, 3);
    const uint32_t length_modes = caps.parse_graph_header_length_mode;
    // A set of bits, of which only bit 0 matters: 5 passes and 6 fails. Neither lambda expresses
    // that, so the entry is added directly.
    conditions.push_back({prefix + "parse_graph_header_length_mode", length_modes, (length_modes & 1) != 0});
    // The minimum is inclusive, so a reported 12 passes and 11 fails.
    at_least("max_parse_graph_header_length_base_value", caps.max_parse_graph_header_length_base_value, 12);
    flag("is_flow_table_caps_supported", caps.is_flow_table_caps_supported);

    const auto& receive = caps.flow_table_caps.receive;
    prefix = "hca_ftc.flow_table_caps.receive.";
    flag("is_flow_table_supported", receive.is_flow_table_supported);
    prefix = "hca_caps.flow_table_caps.receive.";
    flag("is_flow_action_tag_supported", receive.is_flow_action_tag_supported);
    flag("is_flow_action_modify_supported", receive.is_flow_action_modify_supported);
    flag("is_flow_action_reformat_supported", receive.is_flow_action_reformat_supported);
    flag("is_flow_action_non_tunnel_reformat_and_fwd_to_flow_table",
         receive.is_flow_action_non_tunnel_reformat_and_fwd_to_flow_table);
    flag("is_flow_action_reformat_from_type_insert_supported",
         receive.is_flow_action_reformat_from_type_insert_supported);
    flag("is_flow_action_reparse_supported", receive.is_flow_action_reparse_supported);

    // These limits sit beside the receive capabilities in flow_table_caps, not inside them.
    const auto& reformat = caps.flow_table_caps.reformat_flow_action_caps;
    prefix = "hca_caps.reformat_flow_action_caps.";
    at_least("max_size_reformat_insert_buff", reformat.max_size_reformat_insert_buff, 80);
    at_least("max_reformat_insert_offset", reformat.max_reformat_insert_offset, 80);
    at_least("max_log_num_of_packet_reformat", reformat.max_log_num_of_packet_reformat, 4);

    // Nested in the receive capabilities, although the logged names below leave that part of the
    // path out.
    const auto& modify = receive.modify_flow_action_caps;
    prefix = "hca_caps.";
    at_least("modify_flow_action_caps.max_obj_log_num", modify.max_obj_log_num, 4);
    flag("ft_field_support.outer_udp_dport", receive.ft_field_support.outer_udp_dport);
    flag("ft_field_support.prog_sample_field", receive.ft_field_support.prog_sample_field);
    flag("ft_field_support.metadata_reg_c_0", receive.ft_field_support.metadata_reg_c_0);
    flag("ft_field_support.metadata_reg_c_1", receive.ft_field_support.metadata_reg_c_1);
    flag("set_fields_support.outer_udp_dport", modify.set_fields_support.outer_udp_dport);
    flag("set_fields_support.metadata_reg_c_0", modify.set_fields_support.metadata_reg_c_0);
    flag("set_fields_support.metadata_reg_c_1", modify.set_fields_support.metadata_reg_c_1);
    flag("copy_fields_support.outer_udp_dport", modify.copy_fields_support.outer_udp_dport);
    flag("copy_fields_support.metadata_reg_c_0", modify.copy_fields_support.metadata_reg_c_0);
    flag("copy_fields_support.metadata_reg_c_1", modify.copy_fields_support.metadata_reg_c_1);
    return conditions;
}

bool is_rtp_dynamic_hds_supported(const Capabilities& caps)
{
    // The whole list is built before anything is judged, so the listing below is complete even
    // when an early condition fails.
    const std::vector<Condition> conditions = dynamic_hds_conditions(caps);
    const auto failed =
        std::find_if(conditions.begin(), conditions.end(), [](const Condition& each) { return !each.holds; });
    // Only the first failure is named. If entries 3 and 5 both fail, the log gives index 3, and
    // the others have to be found from the listed values.
    if (failed != conditions.end()) {
        KV_LOG(debug,
               "RTP dynamic header data split is not supported for this device, failed capability index: {}",
               failed - conditions.begin());
    }

    // Built on each call, whether or not the device passes.
    std::string listing;
    for (const Condition& condition : conditions)
        listing += format_text("\n{}: {}", condition.name, condition.value);
    KV_LOG(debug, "Device capabilities for KVX_DEV_CAP_RTP_DYNAMIC_HDS:\n{}", listing);
    // Reaching the end means that no condition failed.
    return failed == conditions.end();
}

// A row of the table below: the public bit and the predicate that earns it.
struct CapabilityCheck {
    uint64_t bit;
    bool (*is_supported)(const Capabilities&);
};

// A new capability needs a predicate and a row here. Row order affects only the order of the log
// messages, since the results are combined with OR.
constexpr CapabilityCheck device_capability_checks[] = {
    {KVX_CAP_PTP_CLOCK, is_rtc_clock_supported},
    {KVX_DEV_CAP_EX_STREAM_ECPRI_SYMBOL_PRB_PLACEMENT_ORDER,
     is_stream_ecpri_symbol_prb_placement_order_supported},
    {KVX_DEV_CAP_STREAM_RTP_SEQN_PLACEMENT_ORDER, is_stream_rtp_seqn_placement_order_supported},
    {KVX_DEV_CAP_STREAM_RTP_EXT_SEQN_PLACEMENT_ORDER, is_stream_rtp_ext_seqn_placement_order_supported},
    {KVX_DEV_CAP_RTP_DYNAMIC_HDS, is_rtp_dynamic_hds_supported},
};

} // namespace

// The result is a subset of the requested bits. A requested bit without a row in the table is left
// out, just like one whose check fails.
uint64_t supported_capabilities(const Capabilities& caps, uint64_t requested)
{
    uint64_t supported = 0;
    for (const CapabilityCheck& check : device_capability_checks) {
        // The request is tested first, so a check that nobody asked for neither runs nor logs.
        if ((requested & check.bit) != 0 && check.is_supported(caps))
            supported |= check.bit;
    }
    return supported;
}

} // namespace kestrova
