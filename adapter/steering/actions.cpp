/*
 * Resolves a rule's action list once, when the rule is made, into held objects and plain pointers,
 * so that apply() looks up no numbers per packet. Queues and tables are both reached as a
 * Destination, and the accept() of a table may lead on to the apply() of a rule there.
 */
#include "adapter/steering/actions.h"

#include "adapter/port.h"
#include "adapter/receive/receiver.h"
#include "adapter/receive/tir.h"
#include "adapter/steering/flow_table.h"

namespace nibx {

Actions::Actions(Port& port, const ActionList& list, uint32_t level)
    : port_{port}, flow_tag_{list.flow_tag}, reparse_{list.reparse}
{
    require(!list.destinations.empty(), "a rule has no destination");
    if (list.modify_header)
        modify_ = port.objects().hold<ModifyHeader>(*list.modify_header);
    if (list.packet_reformat)
        insert_ = port.objects().hold<PacketReformat>(*list.packet_reformat);

    // A list of A, B, C leaves A and B among the earlier destinations and C as the last, so a
    // single destination costs no copy.
    for (const uint32_t entry : list.destinations) {
        if (last_destination_ != nullptr)
            earlier_destinations_.push_back(last_destination_);
        last_destination_ = &hold_destination(entry, level);
    }
}

Destination& Actions::hold_destination(uint32_t entry, uint32_t level)
{
    constexpr uint32_t table_type = 1;
    constexpr uint32_t tir_type = 2;
    const uint32_t type = entry >> 24;
    const uint32_t number = entry & 0xFF'FFFF;

    if (type == tir_type) {
        Tir& tir = port_.objects().get<Tir>(number);
        held_destinations_.emplace_back(tir);
        return tir.queue();
    }
    require(type == table_type, "unknown type of destination");
    FlowTable& table = port_.objects().get<FlowTable>(number);
    require(table.level() > level, "a rule forwards to a table that is not of a higher level");
    held_destinations_.emplace_back(table);
    return table;
}

void Actions::apply(Packet& packet) const
{
    if (modify_)
        modify_->apply(packet);
    // A packet that has no room for the insertion reaches no destination at all.
    if (insert_ && !insert_->apply(packet.frame)) {
        port_.count_drop(Drop::malformed);
        return;
    }
    if (flow_tag_ != 0)
        packet.flow_tag = flow_tag_;
    // The insertion sees the frame alone, so packet.fields are out of date until this parse.
    if (reparse_) {
        packet.frame.locate_headers();
        port_.receiver().parse_graph().parse(packet);
    }

    for (Destination* destination : earlier_destinations_) {
        Packet copy = packet;
        destination->accept(copy);
    }
    last_destination_->accept(packet);
}

} // namespace nibx
