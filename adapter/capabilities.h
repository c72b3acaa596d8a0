// What a port answers when it is asked for its capabilities.
#pragma once

#include "adapter/command.h"

#include <cstdint>
#include <map>
#include <vector>

namespace nibx {

enum class CapabilityType : uint16_t {
    general = 0x00,
    ethernet_offloads = 0x01,
    flow_table = 0x07,
    tls = 0x11,
    direct_placement = 0x12,
    nvme_over_tcp = 0x19,
    crypto = 0x1a,
    parse_graph_node = 0x1c,
    general_2 = 0x20,
};

/// The limits that the adapter reports, and holds its commands to.
namespace limit {
constexpr uint32_t log_flow_table_size = 16;
constexpr uint32_t flow_table_level = 255;
constexpr uint32_t modify_actions = 32;
constexpr uint32_t insert_size = 128;
constexpr uint32_t insert_offset = 255;
constexpr uint32_t scatter_offset = 255;
constexpr uint32_t node_samples = 8;
constexpr uint32_t node_length_field_width = 6;
} // namespace limit

/// The one event queue.
constexpr uint32_t event_queue_number = 0x10;

class Capabilities {
public:
    static constexpr size_t block_size = 4096;

    /// All that the adapter can do.
    Capabilities();

    /// Changes what is reported, not what the adapter does. The field counts from the start of the block.
    void set(CapabilityType type, Field field, uint32_t value);

    /// The handler of the query command.
    static void query(Port& port, Command& command);

private:
    std::map<CapabilityType, std::vector<uint8_t>> blocks_;
};

} // namespace nibx
