// The receiving side of a port: it checks and parses each frame, and steers it to the queues that place it.
#pragma once

#include "adapter/command.h"
#include "adapter/steering/parse_graph.h"
#include "adapter/steering/root_table.h"
#include "adapter/wire.h"

#include <memory>
#include <span>

namespace nibx {

class Receiver {
public:
    explicit Receiver(Port& port) : port_{port} {}

    void receive(std::span<const WireFrame> frames);

    ParseGraph& parse_graph() { return parse_graph_; }
    RootTable& root_table() { return root_table_; }

private:
    Port& port_;
    ParseGraph parse_graph_;
    RootTable root_table_;
};

/// The commands for receive queues, TIRs, parse-graph nodes and steering objects.
std::span<const CommandType> receive_commands();

/// From the buffer of nibx_fs_rule_add.
std::unique_ptr<Object> create_root_rule(Port& port, Command& buffer);

} // namespace nibx
