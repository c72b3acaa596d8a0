/*
 * Builds parser nodes from create commands and walks them over each frame to fill the sample words
 * that rules compare. A node hangs in one list: the graph's when it follows Ethernet or UDP, its
 * parent's when it follows another node. For each packet, try_standard_arc() picks the nodes whose
 * compare value fits the standard header, and enter() takes the samples and goes on to the
 * children. Nodes and masks own the samples while the graph keeps weak pointers, so a slot is free
 * again once its last holder is gone.
 */
#include "adapter/steering/parse_graph.h"

#include "adapter/port.h"
#include "adapter/receive/receiver.h"

#include <algorithm>

namespace nibx {
namespace {

/// Of the create command. The query's reply has the same layout from `description` on.
namespace node_field {
constexpr Field object_type{.byte = 0x04, .high = 15, .low = 0};
constexpr Field number{.byte = 0x08};
constexpr size_t description = 0x10;
constexpr Field base_length{.byte = 0x1C, .high = 31, .low = 16};
constexpr Field length_shift{.byte = 0x1C, .high = 11, .low = 8};
constexpr Field length_mode{.byte = 0x1C, .high = 3, .low = 0};
constexpr Field length_bit{.byte = 0x20, .high = 31, .low = 16};
constexpr Field length_mask{.byte = 0x28};
constexpr Field arc_starts_tunnel{.byte = 0xB0, .high = 31, .low = 31};
constexpr Field arc_type{.byte = 0xB0, .high = 23, .low = 16};
constexpr Field arc_compare_value{.byte = 0xB0, .high = 15, .low = 0};
constexpr Field arc_parent{.byte = 0xB4};
} // namespace node_field

namespace sample_field {
constexpr Field enabled{.byte = 0, .high = 31, .low = 31};
constexpr Field offset_mode{.byte = 0, .high = 27, .low = 24};
constexpr Field base_offset{.byte = 4, .high = 23, .low = 16};
constexpr Field id{.byte = 12};

// Entries are 16 bytes apart: position 2 starts at 0x30 + 32 = 0x50.
constexpr size_t start_of(size_t position)
{
    return 0x30 + 16 * position;
}
} // namespace sample_field

constexpr uint32_t parse_graph_node_type = 0x22;
constexpr uint32_t fixed_length = 0;
constexpr uint32_t length_from_field = 1;
constexpr uint32_t fixed_offset = 0;
constexpr uint32_t length_field_max = (1u << limit::node_length_field_width) - 1;

void require_node_type(const Command& command)
{
    require(command.get(node_field::object_type) == parse_graph_node_type, "unknown type of general object");
}

} // namespace

std::shared_ptr<const Sample> ParseGraph::sample(uint32_t id) const
{
    // An id below first_id wraps to a huge slot, so the one comparison below refuses it too: 0x42
    // gives slot 2, 0x3F gives 0xFFFFFFFF.
    const uint32_t slot = id - Sample::first_id;
    auto found = slot < samples_.size() ? samples_[slot].lock() : nullptr;
    require(found != nullptr, Status::bad_resource, "no such sample");
    return found;
}

// Takes the lowest slot whose sample is gone. A mask that outlives the node still holds the
// sample, and so keeps the slot from passing to another node. The caller must keep the returned
// pointer, or the slot is free at once.
std::shared_ptr<const Sample> ParseGraph::add_sample(size_t offset, size_t position)
{
    size_t slot = 0;
    while (slot < samples_.size() && !samples_[slot].expired())
        ++slot;
    require(slot < samples_.size(), Status::limit_exceeded, "the parser can take no more samples");

    auto added = std::make_shared<const Sample>(Sample{.slot = slot, .offset = offset, .position = position});
    samples_[slot] = added;
    return added;
}

void ParseGraph::try_standard_arc(const ParseGraphNode& node, Packet& packet)
{
    const HeaderOffsets& at = packet.frame.headers();
    const auto holds_compare_value = [&](MatchFields::Word word) {
        // The cast keeps the low half of the word, so 0xABCD1234 is compared as 0x1234.
        return static_cast<uint16_t>(packet.fields.words[word]) == node.compare_value_;
    };

    if (node.arc_ == ParseGraphNode::Arc::udp) {
        // An offset of zero means that the frame lacks the header.
        if (at.udp != 0 && holds_compare_value(MatchFields::udp_ports))
            node.enter(packet, at.udp + header::udp_size);
    } else if (at.ethertype != 0 && holds_compare_value(MatchFields::source_mac_and_ethertype)) {
        node.enter(packet, at.ethertype + header::ethertype_size);
    }
}

ParseGraphNode::ParseGraphNode(Port& port, const Command& command) : Object{object_kind}
{
    require_node_type(command);
    const auto description = command.bytes(node_field::description, command_size - node_field::description);
    description_.assign(description.begin(), description.end());

    read_header_length(command);
    read_samples(command, port.receiver().parse_graph());
    read_arc(command, port);
    // Linking comes last. If a check above throws, the destructor does not run, and a node linked
    // earlier would leave a dangling pointer in the list.
    if (siblings_ != nullptr)
        siblings_->push_back(this);
}

ParseGraphNode::~ParseGraphNode()
{
    if (siblings_ != nullptr)
        std::erase(*siblings_, this);
    // The children outlive the list that they are in, so they must forget it, or their own
    // destructors would erase from freed memory.
    for (ParseGraphNode* child : children_)
        child->siblings_ = nullptr;
}

void ParseGraphNode::read_header_length(const Command& command)
{
    const uint32_t mode = command.get(node_field::length_mode);
    require(mode == fixed_length || mode == length_from_field, "unknown header length mode");
    require(command.get(node_field::length_mask) <= length_field_max, "the header length mask is too wide");

    base_length_ = command.get(node_field::base_length);
    // In fixed mode the mask stays zero, which makes the variable part in enter() zero without a
    // test for the mode.
    if (mode == length_from_field) {
        length_field_bit_ = command.get(node_field::length_bit);
        length_field_mask_ = command.get(node_field::length_mask);
        length_field_shift_ = command.get(node_field::length_shift);
    }
}

void ParseGraphNode::read_samples(const Command& command, ParseGraph& graph)
{
    for (size_t position = 0; position < limit::node_samples; ++position) {
        const auto get = [&](Field field) { return command.get(field.at(sample_field::start_of(position))); };
        if (get(sample_field::enabled) == 0)
            continue;
        require(get(sample_field::offset_mode) == fixed_offset, "unknown sample offset mode");
        require(get(sample_field::id) == 0, "the adapter chooses the ids of samples");
        // The position counts disabled entries as well: with entries 0 and 2 enabled, the second
        // sample has position 2, and query() writes its id into that entry.
        samples_.push_back(graph.add_sample(get(sample_field::base_offset), position));
    }
}

void ParseGraphNode::read_arc(const Command& command, Port& port)
{
    require(command.get(node_field::arc_starts_tunnel) == 0, "the parser knows no tunnels");
    // The field is eight bits wide, like Arc, so the cast loses nothing and an unknown type still
    // reaches the last check.
    arc_ = static_cast<Arc>(command.get(node_field::arc_type));
    compare_value_ = static_cast<uint16_t>(command.get(node_field::arc_compare_value));

    if (arc_ == Arc::ethernet || arc_ == Arc::udp) {
        siblings_ = &port.receiver().parse_graph().nodes_;
    } else if (arc_ == Arc::node) {
        require(compare_value_ == 0, "a node has no next-header field to compare");
        siblings_ = &port.objects().get<ParseGraphNode>(command.get(node_field::arc_parent)).children_;
    } else {
        require(arc_ == Arc::none, "an arc starts at an unknown header");
    }
}

void ParseGraphNode::query(Port& port, Command& command)
{
    require_node_type(command);
    const auto& node = port.objects().get<ParseGraphNode>(command.get(node_field::number));

    std::copy(node.description_.begin(), node.description_.end(),
              command.reply_bytes().data() + node_field::description);
    // Must follow the copy: creation demanded ids of zero, so the stored description would
    // overwrite the real ones.
    for (const auto& sample : node.samples_)
        command.reply(sample_field::id.at(sample_field::start_of(sample->position)), sample->id());
}

void ParseGraphNode::enter(Packet& packet, size_t start) const
{
    // A header need not be whole: a node is sized for the longest form of its header.
    const Frame& frame = packet.frame;
    if (start >= frame.size())
        return;
    for (const auto& sample : samples_)
        packet.fields.set_sample(sample->slot, frame.word_at(start + sample->offset));

    // Reads from the byte that holds the field's first bit, then shifts out the bits before it.
    // For bit 12 that is byte 1 and a shift by 4, after which the field starts at the top of the
    // word.
    const uint32_t from_length_field = frame.word_at(start + length_field_bit_ / 8) << length_field_bit_ % 8;
    const uint32_t length_field = from_length_field >> (32 - limit::node_length_field_width);
    // With a base length of 8, a masked field of 3 and a shift of 2, the next header starts 8 + 12
    // = 20 bytes after this one.
    const size_t end = start + base_length_ + ((length_field & length_field_mask_) << length_field_shift_);
    for (const ParseGraphNode* child : children_)
        child->enter(packet, end);
}

} // namespace nibx
