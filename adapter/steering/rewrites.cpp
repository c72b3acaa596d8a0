/*
 * Turns two kinds of create command into ready packet edits: a list of bit-field changes, and
 * bytes to insert at an offset from the start of the frame or of its UDP header. The constructors
 * check what depends on the command alone, which leaves apply() to find out whether the packet has
 * the header. Changes run in order, each on the result of the one before. Register changes go to
 * the match fields and the others to the frame's bytes, so a changed ethertype or port is not
 * compared until the frame is parsed again.
 */
#include "adapter/steering/rewrites.h"

#include "adapter/capabilities.h"

namespace nibx {
namespace {

namespace modify_field {
constexpr Field table_type{.byte = 0x0C, .high = 31, .low = 24};
constexpr Field change_count{.byte = 0x0C, .high = 7, .low = 0};
} // namespace modify_field

/// A set names its target in the first word; a copy names its source there, and its target in the second.
namespace change_field {
constexpr Field type{.byte = 0, .high = 31, .low = 28};
constexpr Field first_field{.byte = 0, .high = 27, .low = 16};
constexpr Field first_shift{.byte = 0, .high = 12, .low = 8};
constexpr Field bit_count{.byte = 0, .high = 4, .low = 0};
constexpr Field constant{.byte = 4};
constexpr Field second_field{.byte = 4, .high = 27, .low = 16};
constexpr Field second_shift{.byte = 4, .high = 12, .low = 8};
constexpr size_t size = 8;
} // namespace change_field

namespace reformat_field {
constexpr Field type{.byte = 0x1C, .high = 31, .low = 24};
constexpr Field anchor{.byte = 0x1C, .high = 19, .low = 16};
constexpr Field size{.byte = 0x1C, .high = 9, .low = 0};
constexpr Field offset{.byte = 0x20, .high = 31, .low = 24};
constexpr size_t data = 0x22;
} // namespace reformat_field

constexpr uint32_t set_change = 1;
constexpr uint32_t copy_change = 3;
constexpr uint32_t insert_header = 15;
constexpr uint32_t word_bits = 32;

} // namespace

void require_receive_table_type(uint32_t table_type)
{
    constexpr uint32_t receive = 0;
    require(table_type == receive, "only receive tables exist");
}

ModifyHeader::ModifyHeader(Port&, const Command& command) : Object{object_kind}
{
    require_receive_table_type(command.get(modify_field::table_type));
    const size_t count = command.get(modify_field::change_count);
    require(count >= 1 && count <= limit::modify_actions, "too few or too many header changes");
    // Three changes need 16 + 3 * 8 = 40 bytes. The exact length is settled before the loop reads
    // any change.
    require(command.size() == fixed_command_size + count * change_field::size, Status::bad_input_length,
            "the length does not fit the number of header changes");

    for (size_t i = 0; i < count; ++i)
        changes_.push_back(read_change(command, fixed_command_size + i * change_field::size));
}

ModifyHeader::Change ModifyHeader::read_change(const Command& command, size_t start)
{
    const auto get = [&](Field field) { return command.get(field.at(start)); };
    const uint32_t type = get(change_field::type);
    require(type == set_change || type == copy_change, "unknown type of header change");

    // Five bits cannot hold 32, so zero stands for the whole word. The count is then 1 to 32,
    // which keeps the shift below at 31 or less; a shift by 32 would be undefined. A count of 12
    // gives the mask 0xFFF.
    const uint32_t bit_count = get(change_field::bit_count) == 0 ? word_bits : get(change_field::bit_count);
    const uint32_t mask = UINT32_MAX >> (word_bits - bit_count);
    const Place first =
        checked_place(get(change_field::first_field), get(change_field::first_shift), bit_count);
    // The source keeps FieldId::none, by which apply() knows to take the constant.
    if (type == set_change)
        return {.target = first, .mask = mask, .constant = get(change_field::constant)};

    const Place second =
        checked_place(get(change_field::second_field), get(change_field::second_shift), bit_count);
    return {.source = first, .target = second, .mask = mask};
}

ModifyHeader::Place ModifyHeader::checked_place(uint32_t field, uint32_t shift, uint32_t bit_count)
{
    const auto id = static_cast<FieldId>(field);
    const bool is_register = id == FieldId::register_c0 || id == FieldId::register_c1;
    // FieldId::none is refused here, so a copy can never be mistaken for a set.
    require(is_register || id == FieldId::ethertype || id == FieldId::udp_destination_port,
            "a header change names an unknown field");
    // Registers have 32 bits, the header fields 16: a shift of 8 with 8 bits fits the ethertype,
    // with 9 bits it does not.
    require(shift + bit_count <= (is_register ? word_bits : word_bits / 2),
            "a header change exceeds its field");
    return {.field = id, .shift = static_cast<uint8_t>(shift)};
}

void ModifyHeader::apply(Packet& packet) const
{
    for (const Change& change : changes_) {
        const uint32_t value = change.source.field == FieldId::none
                                   ? change.constant
                                   : load(packet, change.source.field) >> change.source.shift;
        // Keeps the target's bits outside the mask. Writing 0xAB with mask 0xFF and shift 8 to a
        // field of 0x1234 leaves 0x0034 here and stores 0xAB34.
        const uint32_t others = load(packet, change.target.field) & ~(change.mask << change.target.shift);
        store(packet, change.target.field, others | (value & change.mask) << change.target.shift);
    }
}

uint32_t ModifyHeader::load(const Packet& packet, FieldId field)
{
    const HeaderOffsets& at = packet.frame.headers();
    switch (field) {
    case FieldId::ethertype:
        return at.ethertype != 0 ? packet.frame.halfword_at(at.ethertype) : 0;
    case FieldId::udp_destination_port:
        return at.udp != 0 ? packet.frame.halfword_at(at.udp + header::destination_port) : 0;
    case FieldId::register_c0:
        return packet.fields.words[MatchFields::register_c0];
    case FieldId::register_c1:
        return packet.fields.words[MatchFields::register_c1];
    // Not reached from apply(), which loads no source without a field, and whose targets have
    // passed checked_place().
    case FieldId::none:
        break;
    }
    return 0;
}

void ModifyHeader::store(Packet& packet, FieldId field, uint32_t value)
{
    const HeaderOffsets& at = packet.frame.headers();
    switch (field) {
    case FieldId::ethertype:
        // The cast drops nothing, since checked_place() keeps each change within the low 16 bits
        // of this field.
        if (at.ethertype != 0)
            packet.frame.set_halfword(at.ethertype, static_cast<uint16_t>(value));
        break;
    case FieldId::udp_destination_port:
        if (at.udp != 0)
            packet.frame.set_halfword(at.udp + header::destination_port, static_cast<uint16_t>(value));
        break;
    case FieldId::register_c0:
        // The next key built from the match fields sees this at once, with no new parse.
        packet.fields.words[MatchFields::register_c0] = value;
        break;
    case FieldId::register_c1:
        packet.fields.words[MatchFields::register_c1] = value;
        break;
    case FieldId::none:
        break;
    }
}

PacketReformat::PacketReformat(Port&, const Command& command)
    : Object{object_kind},
      anchor_{static_cast<Anchor>(command.get(reformat_field::anchor))},
      offset_{command.get(reformat_field::offset)}
{
    require(command.get(reformat_field::type) == insert_header, "unknown type of reformat");
    require(anchor_ == Anchor::ethernet || anchor_ == Anchor::udp,
            "an insertion counts from an unknown header");
    const size_t size = command.get(reformat_field::size);
    // The data starts six bytes before the end of the fixed part, so the length grows by whole
    // words only, rounded down. Ten bytes make 40 + 8 = 48, and the data ends at 0x22 + 10 = 44.
    // At most three bytes are rounded off, so the data always fits.
    require(command.size() == fixed_command_size + size - size % sizeof(uint32_t), Status::bad_input_length,
            "the length does not fit the number of bytes to insert");
    require(size >= 1 && size <= limit::insert_size, "too few or too many bytes to insert");

    const auto data = command.bytes(reformat_field::data, size);
    bytes_.assign(data.begin(), data.end());
}

bool PacketReformat::apply(Frame& frame) const
{
    if (anchor_ == Anchor::ethernet)
        return frame.insert(offset_, bytes_);
    const size_t udp = frame.headers().udp;
    // The test for zero must come first: without a UDP header, the offset would count from the
    // start of the frame.
    return udp != 0 && frame.insert(udp + offset_, bytes_);
}

} // namespace nibx
