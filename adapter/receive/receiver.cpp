/*
 * Takes each arrived frame through the integrity check, the parse graph and the root table, and
 * lists the commands that create and query the objects used on the way. The order matters: the
 * check fills in the result that a queue reads when it accepts the packet, and it may shorten the
 * frame. Frames that no rule takes are counted here, while the queues count their own drops.
 */
#include "adapter/receive/receiver.h"

#include "adapter/port.h"
#include "adapter/receive/integrity.h"
#include "adapter/receive/placement_queue.h"
#include "adapter/receive/striding_queue.h"
#include "adapter/receive/tir.h"
#include "adapter/steering/flow_table.h"

namespace nibx {
namespace {

std::unique_ptr<Object> create_receive_queue(Port& port, Command& command)
{
    constexpr Field memory_type{.byte = 32, .high = 27, .low = 24};
    constexpr uint32_t posted_entries = 0;
    constexpr uint32_t direct_placement = 2;

    // Both classes are stored under the kind of ReceiveQueue, so one modify and one query command
    // serve either. A memory type other than these two is refused before an object is made.
    if (command.get(memory_type) == direct_placement)
        return create_object<PlacementQueue>(port, command);
    require(command.get(memory_type) == posted_entries, "unknown type of receive queue");
    return create_object<StridingQueue>(port, command);
}

// Room enough for the object number at byte 8, which the queue and TIR queries read.
constexpr size_t query_size = 16;

// An entry with `create` makes a new object, and one with `run` works on objects that exist.
constexpr CommandType commands[] = {
    {.opcode = 0x0900, .in_length = Tir::command_size, .create = create_object<Tir>},
    {.opcode = 0x0903, .in_length = query_size, .out_length = Tir::command_size, .run = Tir::query},

    {.opcode = 0x0908, .in_length = ReceiveQueue::command_size, .create = create_receive_queue},
    {.opcode = 0x0909, .in_length = ReceiveQueue::command_size, .run = ReceiveQueue::modify},
    {.opcode = 0x090B,
     .in_length = query_size,
     .out_length = ReceiveQueue::command_size,
     .run = ReceiveQueue::query},

    {.opcode = 0x0930, .in_length = FlowTable::command_size, .create = create_object<FlowTable>},
    {.opcode = 0x0932,
     .in_length = FlowTable::command_size,
     .out_length = FlowTable::command_size,
     .run = FlowTable::query},
    {.opcode = 0x0933, .in_length = FlowGroup::command_size, .create = create_object<FlowGroup>},
    {.opcode = 0x0936,
     .in_length = FlowRule::fixed_command_size,
     .has_tail = true,
     .create = create_object<FlowRule>},

    {.opcode = 0x093D,
     .in_length = PacketReformat::fixed_command_size,
     .has_tail = true,
     .create = create_object<PacketReformat>},
    {.opcode = 0x0940,
     .in_length = ModifyHeader::fixed_command_size,
     .has_tail = true,
     .create = create_object<ModifyHeader>},

    {.opcode = 0x0A00, .in_length = ParseGraphNode::command_size, .create = create_object<ParseGraphNode>},
    {.opcode = 0x0A02,
     .in_length = query_size,
     .out_length = ParseGraphNode::command_size,
     .run = ParseGraphNode::query},
};

} // namespace

void Receiver::receive(std::span<const WireFrame> frames)
{
    for (const WireFrame& arrived : frames) {
        Packet packet{arrived.bytes};
        // Such a frame is neither checked nor steered, and the loop goes on with the next one.
        if (packet.frame.headers().ethertype == 0) {
            port_.count_drop(Drop::malformed);
            continue;
        }
        // A damaged packet is not dropped here, because the queues differ: a PlacementQueue drops
        // it, while a StridingQueue writes it and tells the reader through the checksum bits.
        packet.integrity = check_integrity(packet.frame, arrived.checksums_trusted);
        parse_graph_.parse(packet);
        if (!root_table_.steer(packet))
            port_.count_drop(Drop::no_rule);
    }
}

std::span<const CommandType> receive_commands()
{
    return commands;
}

// Root rules have no opcode in the table above and are made through this function instead.
std::unique_ptr<Object> create_root_rule(Port& port, Command& buffer)
{
    return create_object<RootRule>(port, buffer);
}

} // namespace nibx
