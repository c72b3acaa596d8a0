// The two objects through which a rule rewrites a packet: a list of field changes, and bytes to insert.
#pragma once

#include "adapter/command.h"
#include "adapter/object.h"
#include "adapter/steering/packet.h"

#include <cstdint>
#include <vector>

namespace nibx {

/// Refuses every table type but that of the receiving side.
void require_receive_table_type(uint32_t table_type);

class ModifyHeader final : public Object {
public:
    static constexpr Kind object_kind = Kind::modify_header;
    static constexpr size_t fixed_command_size = 16;

    ModifyHeader(Port& port, const Command& command);

    /// A field that the packet does not have reads as zero and ignores what is written to it.
    void apply(Packet& packet) const;

private:
    enum class FieldId : uint16_t {
        none = 0,
        ethertype = 0x03,
        udp_destination_port = 0x0C,
        register_c0 = 0x51,
        register_c1 = 0x52,
    };

    /// Some bits of a field, from its bit `shift` upwards.
    struct Place {
        FieldId field = FieldId::none;
        uint8_t shift = 0;
    };

    struct Change {
        /// Without a field, `constant` is written.
        Place source;
        Place target;
        uint32_t mask = 0;
        uint32_t constant = 0;
    };

    static Change read_change(const Command& command, size_t start);
    static Place checked_place(uint32_t field, uint32_t shift, uint32_t bit_count);
    static uint32_t load(const Packet& packet, FieldId field);
    static void store(Packet& packet, FieldId field, uint32_t value);

    std::vector<Change> changes_;
};

class PacketReformat final : public Object {
public:
    static constexpr Kind object_kind = Kind::packet_reformat;
    static constexpr size_t fixed_command_size = 40;

    PacketReformat(Port& port, const Command& command);

    /// False when the frame has no such place to insert at.
    [[nodiscard]] bool apply(Frame& frame) const;

private:
    enum class Anchor : uint8_t { ethernet = 1, udp = 9 };

    Anchor anchor_;
    size_t offset_;
    std::vector<uint8_t> bytes_;
};

} // namespace nibx
