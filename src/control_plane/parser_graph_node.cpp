#include "control_plane/parser_graph_node.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/trace.h"

#include <algorithm>

namespace qlam {
namespace {

/// The same in the create command and in the reply to a query.
namespace node {
constexpr size_t size = 432;
constexpr Field object_type{0x04, 15, 0};
constexpr Field length_base{0x1c, 31, 16};
constexpr Field length_field_shift{0x1c, 11, 8};
constexpr Field length_mode{0x1c, 3, 0};
constexpr Field length_field_offset{0x20, 31, 16};
constexpr Field length_field_mask{0x28};

constexpr uint32_t parse_graph_node_type = 0x22;
} // namespace node

namespace sample_slot {
constexpr size_t count = 8;
constexpr size_t offset(size_t slot)
{
    return 0x30 + 16 * slot;
}

constexpr Field enabled{0, 31, 31};
constexpr Field offset_mode{0, 27, 24};
constexpr Field field_offset{0, 15, 0};
constexpr Field field_offset_shift{4, 27, 24};
constexpr Field field_base_offset{4, 23, 16};
constexpr Field tunnel_mode{4, 2, 0};
constexpr Field field_offset_mask{8};
constexpr Field id{12};
} // namespace sample_slot

namespace in_arc {
constexpr size_t count = 1;
constexpr Field start_inner_tunnel{0xb0, 31, 31};
constexpr Field from_node{0xb0, 23, 16};
constexpr Field compare_value{0xb0, 15, 0};
constexpr Field from_handle{0xb4};
} // namespace in_arc

bool has_bit(uint32_t set, uint32_t bit)
{
    return bit < 32 && (set >> bit & 1) != 0;
}

/// Why the adapter cannot take the sample; null when it can.
const char* find_objection(const parse_graph_sample& sample, const adapter_hca_capabilities& caps)
{
    if (sample.field_base_offset > caps.max_parse_graph_flow_match_sample_field_base_offset_value)
        return "The field_base_offset attribute of the sample exceeds the maximum value supported";
    if (!has_bit(caps.parse_graph_flow_match_sample_offset_mode, sample.offset_mode))
        return "The offset_mode attribute of the sample is not supported";
    if (sample.field_id != 0 && !caps.parse_graph_flow_match_sample_id_in_out)
        return "Setting field_id attribute of the sample is not supported";
    return nullptr;
}

/// Why the adapter cannot take the node; null when it can.
const char* find_objection(const parser_graph_node_attr& attr, const adapter_hca_capabilities& caps)
{
    if (!caps.general_object_types_parse_graph_node)
        return "The adapter doesn't support the creation of general object parse graph node";
    if (!has_bit(caps.parse_graph_header_length_mode, attr.header_length_mode))
        return "The header_length_mode attribute is not supported";
    if (static_cast<int>(std::bit_width(attr.header_length_field_mask)) >
        caps.parse_graph_header_length_field_mask_width)
        return "The header_length_field_mask attribute uses more than the supported number of bits";
    if (attr.header_length_base_value > caps.max_parse_graph_header_length_base_value)
        return "The header_length_base_value attribute exceeds the maximum value supported";
    if (attr.in_arcs.size() > std::min<size_t>(caps.max_num_parse_graph_arc_in, in_arc::count))
        return "The number of in_arcs attribute exceeds the maximum value supported";
    if (attr.in_arcs.empty() || !has_bit(caps.parse_graph_node_in, attr.in_arcs.front().arc_parse_graph_node))
        return "The arc_parse_graph_node attribute is not supported";
    if (attr.samples.size() >
        std::min<size_t>(caps.max_num_parse_graph_flow_match_sample, sample_slot::count))
        return "The number of samples attribute exceeds the maximum value supported";

    for (const parse_graph_sample& sample : attr.samples) {
        if (const char* objection = sample.enabled ? find_objection(sample, caps) : nullptr)
            return objection;
    }
    return nullptr;
}

void write_sample(Command<node::size>& command, size_t slot, const parse_graph_sample& sample)
{
    const size_t at = sample_slot::offset(slot);
    command.set(sample_slot::enabled.at(at), true);
    command.set(sample_slot::offset_mode.at(at), sample.offset_mode);
    command.set(sample_slot::field_offset.at(at), sample.field_offset);
    command.set(sample_slot::field_offset_shift.at(at), sample.field_offset_shift);
    command.set(sample_slot::field_base_offset.at(at), sample.field_base_offset);
    command.set(sample_slot::tunnel_mode.at(at), sample.tunnel_mode);
    command.set(sample_slot::field_offset_mask.at(at), sample.field_offset_mask);
}

void write_arc(Command<node::size>& command, const parse_graph_arc& arc)
{
    command.set(in_arc::start_inner_tunnel, arc.start_inner_tunnel);
    command.set(in_arc::from_node, arc.arc_parse_graph_node);
    command.set(in_arc::compare_value, arc.compare_condition_value);
    command.set(in_arc::from_handle, arc.parse_graph_node_handle);
}

} // namespace

status adapter::create_parser_graph_node(const parser_graph_node_attr& attr,
                                         std::unique_ptr<parser_graph_node>& out)
{
    if (const char* objection = find_objection(attr, caps_)) {
        QLAM_ERROR("%s", objection);
        return status::not_supported;
    }
    auto made = try_make_unique<parser_graph_node>(get_ctx(), attr);
    if (!made)
        return status::no_memory;
    if (made->create() != status::ok) {
        QLAM_ERROR("Failed to create parser graph node");
        return status::create_failed;
    }
    out = std::move(made);
    return status::ok;
}

parser_graph_node::parser_graph_node(dcmd::ctx* ctx, const parser_graph_node_attr& attr)
    : obj{ctx}, attr_{attr}
{
    sample_ids_.reserve(attr.samples.size());
}

status parser_graph_node::create()
{
    Command<node::size> command{Opcode::create_general_object};
    command.set(node::object_type, node::parse_graph_node_type);
    command.set(node::length_base, attr_.header_length_base_value);
    command.set(node::length_field_shift, attr_.header_length_field_shift);
    command.set(node::length_mode, attr_.header_length_mode);
    command.set(node::length_field_offset, attr_.header_length_field_offset);
    command.set(node::length_field_mask, attr_.header_length_field_mask);
    for (size_t slot = 0; slot < attr_.samples.size(); ++slot) {
        if (attr_.samples[slot].enabled)
            write_sample(command, slot, attr_.samples[slot]);
    }
    if (attr_.in_arcs.front().arc_parse_graph_node != PARSE_GRAPH_ARC_NONE)
        write_arc(command, attr_.in_arcs.front());

    Reply<> reply;
    if (const status ret = obj::create(command, reply); ret != status::ok)
        return ret;
    node_id_ = reply.get(header::wide_object_id);
    return status::ok;
}

status parser_graph_node::query()
{
    Command<> command{Opcode::query_general_object};
    command.set(node::object_type, node::parse_graph_node_type);
    command.set(header::wide_object_id, node_id_);
    Reply<node::size> reply;
    if (obj::query(command, reply) != status::ok) {
        QLAM_ERROR("Failed to query parser graph node with ID (%d)", node_id_);
        return status::query_failed;
    }

    sample_ids_.clear();
    if (!try_allocating([&] { sample_ids_.reserve(attr_.samples.size()); }))
        return status::no_memory;
    for (size_t slot = 0; slot < attr_.samples.size(); ++slot) {
        const size_t at = sample_slot::offset(slot);
        if (reply.get(sample_slot::enabled.at(at)))
            sample_ids_.push_back(reply.get(sample_slot::id.at(at)));
    }
    if (sample_ids_.size() != attr_.samples.size()) {
        QLAM_ERROR("Number of sample IDs are not as expected for parser graph node with ID (%d)", node_id_);
        return status::query_failed;
    }
    return status::ok;
}

status parser_graph_node::get_id(uint32_t& id) const
{
    id = node_id_;
    return status::ok;
}

} // namespace qlam
