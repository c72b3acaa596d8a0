// The programmable part of the parser: nodes that describe headers beyond the standard ones, and the words
// that they sample for rules to compare.
#pragma once

#include "adapter/command.h"
#include "adapter/object.h"
#include "adapter/steering/packet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace nibx {

/// Shared by its node and by the masks that name it, so that no mask comes to compare another node's sample.
struct Sample {
    size_t slot;
    /// Bytes from the start of the node's header.
    size_t offset;
    /// Which of its node's samples it is.
    size_t position;

    uint32_t id() const { return static_cast<uint32_t>(first_id + slot); }
    static constexpr uint32_t first_id = 0x40;
};

class ParseGraphNode;

class ParseGraph {
public:
    /// Fills the packet's match fields from its frame as it now stands.
    void parse(Packet& packet) const
    {
        packet.fields.read_headers(packet.frame);
        for (const ParseGraphNode* node : nodes_)
            try_standard_arc(*node, packet);
    }

    /// Refuses an id that no node has given out.
    std::shared_ptr<const Sample> sample(uint32_t id) const;

private:
    friend class ParseGraphNode;

    static void try_standard_arc(const ParseGraphNode& node, Packet& packet);
    std::shared_ptr<const Sample> add_sample(size_t offset, size_t position);

    /// Those that follow a standard header. The others hang from their parents.
    std::vector<ParseGraphNode*> nodes_;
    std::array<std::weak_ptr<const Sample>, sample_slot_count> samples_;
};

/// Nothing holds a node. When it goes, the nodes behind it are no longer reached and its samples match
/// nothing.
class ParseGraphNode final : public Object {
public:
    static constexpr Kind object_kind = Kind::parse_graph_node;
    static constexpr size_t command_size = 432;

    ParseGraphNode(Port& port, const Command& command);
    ~ParseGraphNode() override;

    static void query(Port& port, Command& command);

private:
    friend class ParseGraph;

    enum class Arc : uint8_t { none = 0, ethernet = 2, udp = 5, node = 0x1F };

    void read_header_length(const Command& command);
    void read_samples(const Command& command, ParseGraph& graph);
    void read_arc(const Command& command, Port& port);

    /// Samples the header that starts at `start`, and those that follow it.
    void enter(Packet& packet, size_t start) const;

    Arc arc_ = Arc::none;
    uint16_t compare_value_ = 0;
    uint32_t base_length_ = 0;
    uint32_t length_field_bit_ = 0;
    uint32_t length_field_mask_ = 0;
    uint32_t length_field_shift_ = 0;
    std::vector<std::shared_ptr<const Sample>> samples_;
    std::vector<ParseGraphNode*> children_;
    /// The list that this node is in: the graph's, or its parent's.
    std::vector<ParseGraphNode*>* siblings_ = nullptr;
    std::vector<uint8_t> description_;
};

} // namespace nibx
