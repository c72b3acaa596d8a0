// Stream ids. One bit tells a receive stream from a transmit stream; the others hold the registry slot.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

constexpr int32_t receive_id_bit = 0x800;

constexpr bool is_receive_id(int32_t id)
{
    return (id & receive_id_bit) != 0;
}

/// A slot below 2048 is its own id. The higher bits of a later slot move up by one, past the direction bit.
constexpr int32_t stream_id_of(size_t slot, bool receive)
{
    const auto number = static_cast<int32_t>(slot);
    return number / receive_id_bit * (2 * receive_id_bit) + number % receive_id_bit +
           (receive ? receive_id_bit : 0);
}

/// A negative id gives a slot that no registry has.
constexpr size_t slot_of(int32_t id)
{
    const auto number = static_cast<uint32_t>(id);
    return number / (2 * receive_id_bit) * receive_id_bit + number % receive_id_bit;
}

} // namespace kestrova
