#include "adapter/capabilities.h"

#include "adapter/port.h"

#include <algorithm>

namespace nibx {
namespace {

using enum CapabilityType;

constexpr Field query_type{.byte = 4, .high = 15, .low = 1};
constexpr size_t reply_block = 16;

constexpr CapabilityType types[] = {general, ethernet_offloads, flow_table,
                                    tls,     direct_placement,  nvme_over_tcp,
                                    crypto,  parse_graph_node,  general_2};

struct Capability {
    CapabilityType type;
    Field field;
    uint32_t value;
};

constexpr Capability flag(CapabilityType type, size_t byte, unsigned bit)
{
    return {type, {byte, bit, bit}, 1};
}

constexpr uint32_t both_timestamp_formats = 2;
constexpr uint32_t log_many = 16;

constexpr Capability reported[] = {
    flag(general, 0x01c, 6),                            // direct placement
    flag(general, 0x034, 25),                           // flow tables
    flag(general, 0x080, 2),                            // parse-graph nodes
    {general, {0x088, 31, 30}, both_timestamp_formats}, // of send queues
    {general, {0x088, 29, 28}, both_timestamp_formats}, // of receive queues
    {general, {0x09c}, 1'000'000},                      // the clock's frequency in kHz

    {general_2, {0x014, 31, 24}, limit::insert_size},
    {general_2, {0x014, 23, 16}, limit::insert_offset},
    flag(general_2, 0x018, 30), // insert and forward to a table

    flag(direct_placement, 0x004, 0), // by RTP sequence number
    flag(direct_placement, 0x004, 1), // by extended RTP sequence number
    flag(direct_placement, 0x004, 4), // by eCPRI symbol and PRB
    {direct_placement, {0x00c, 23, 16}, limit::scatter_offset},

    flag(parse_graph_node, 0x000, 2),       // arcs from the MAC header
    flag(parse_graph_node, 0x000, 5),       // from the UDP header
    flag(parse_graph_node, 0x000, 31),      // from another node
    flag(parse_graph_node, 0x008, 16),      // a fixed header length
    flag(parse_graph_node, 0x008, 17),      // a header length from a field
    flag(parse_graph_node, 0x008, 0),       // fixed sample offsets
    {parse_graph_node, {0x00c, 31, 24}, 1}, // arcs into a node
    {parse_graph_node, {0x00c, 15, 8}, limit::node_samples},
    {parse_graph_node, {0x010, 31, 16}, 0xFFFF}, // the largest base of a header length
    {parse_graph_node, {0x010, 7, 0}, 0xFF},     // the largest offset of a sample
    {parse_graph_node, {0x014, 7, 0}, limit::node_length_field_width},

    {flow_table, {0x000, 7, 0}, limit::flow_table_level}, // steering depth
    {flow_table, {0x004, 20, 16}, log_many},              // packet reformats
    flag(flow_table, 0x040, 31),                          // receive tables
    flag(flow_table, 0x040, 30),                          // tag
    flag(flow_table, 0x040, 28),                          // modify
    flag(flow_table, 0x040, 24),                          // reformat
    flag(flow_table, 0x040, 11),                          // reformat and modify
    flag(flow_table, 0x040, 6),                           // reformat and forward to a table
    {flow_table, {0x044, 29, 24}, limit::log_flow_table_size},
    {flow_table, {0x044, 23, 16}, log_many}, // header modifications
    {flow_table, {0x044, 15, 8}, limit::modify_actions},
    {flow_table, {0x044, 7, 0}, limit::flow_table_level},
    flag(flow_table, 0x04c, 29),           // insert
    flag(flow_table, 0x04c, 21),           // reparse
    {flow_table, {0x04c, 7, 0}, log_many}, // tables
    {flow_table, {0x054, 7, 0}, log_many}, // rules
    flag(flow_table, 0x060, 12),           // match: UDP destination port
    flag(flow_table, 0x064, 6),            // match: samples
    {flow_table, {0x06c, 1, 0}, 3},        // match: metadata registers 0 and 1
    flag(flow_table, 0x200, 29),           // set: EtherType
    flag(flow_table, 0x200, 12),           // set: UDP destination port
    {flow_table, {0x20c, 1, 0}, 3},        // set: metadata registers 0 and 1
    flag(flow_table, 0x240, 12),           // copy: UDP destination port
    {flow_table, {0x24c, 1, 0}, 3},        // copy: metadata registers 0 and 1
};

} // namespace

Capabilities::Capabilities()
{
    for (const CapabilityType type : types)
        blocks_[type].resize(block_size);
    for (const Capability& capability : reported)
        set(capability.type, capability.field, capability.value);
}

void Capabilities::set(CapabilityType type, Field field, uint32_t value)
{
    set_field(blocks_.at(type), field, value);
}

// The present capabilities and the greatest possible are the same, so the bit that chooses is not read.
void Capabilities::query(Port& port, Command& command)
{
    const auto& blocks = port.capabilities.blocks_;
    const auto block = blocks.find(static_cast<CapabilityType>(command.get(query_type)));
    require(block != blocks.end(), "no such type of capabilities");
    std::copy(block->second.begin(), block->second.end(), command.reply_bytes().begin() + reply_block);
}

} // namespace nibx
