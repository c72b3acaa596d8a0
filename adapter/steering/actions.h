// What a rule does to the packets that it matches.
#pragma once

#include "adapter/command.h"
#include "adapter/object.h"
#include "adapter/steering/packet.h"
#include "adapter/steering/rewrites.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace nibx {

/// A rule's actions as its command lists them.
struct ActionList {
    std::optional<uint32_t> modify_header;
    std::optional<uint32_t> packet_reformat;
    /// 0 leaves the packet's tag as it is.
    uint32_t flow_tag = 0;
    bool reparse = false;
    /// The first word of each destination's entry: its type above its number.
    std::vector<uint32_t> destinations;
};

class Actions {
public:
    /// Holds every object that the list names. A destination table must be of a level above `level`, which is
    /// why no packet can go round in circles.
    Actions(Port& port, const ActionList& list, uint32_t level);

    /// Modifies, inserts, tags, reparses and forwards, in that order.
    void apply(Packet& packet) const;

private:
    Destination& hold_destination(uint32_t entry, uint32_t level);

    std::vector<Ref<Object>> held_destinations_;
    Port& port_;
    Ref<ModifyHeader> modify_;
    Ref<PacketReformat> insert_;
    /// These get copies of the packet, and the last destination the packet itself.
    std::vector<Destination*> earlier_destinations_;
    Destination* last_destination_ = nullptr;
    uint32_t flow_tag_;
    bool reparse_;
};

} // namespace nibx
