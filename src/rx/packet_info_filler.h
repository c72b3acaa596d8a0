// Per-packet info: the sizes, flow tag and timestamp of every packet of a chunk, for streams that ask for it.
#pragma once

#include "rx/rx_packet.h"
#include "rx/timestamp_convertor.h"

#include <kestrova/kestrova.h>

#include <cstdint>
#include <memory>
#include <span>

namespace kestrova {

/// What a filler must know of its stream.
struct PacketInfoLayout {
    /// Entries: one for each stride of the ring.
    uint32_t capacity = 0;
    /// The bytes of a packet that count neither as header nor as payload.
    uint16_t network_header_length = 0;
    uint16_t header_size = 0;
};

class PacketInfoFillerInt {
public:
    virtual ~PacketInfoFillerInt() = default;

    /// The entries of the latest chunk; null when the stream keeps none.
    virtual kvx_in_packet_info* get_packet_info() const = 0;

    /// Begins each packet's entry at its info_index, which is below the capacity.
    virtual void fill_packet_info(std::span<const RxPacket> packets) = 0;

    /// Completes the `count` entries of a chunk. The `prepended` ones of them that wait at the end of the
    /// array move to its front, so that entry i describes packet i.
    virtual void finish_chunk(uint32_t count, uint32_t prepended) = 0;
};

/// The filler that `flags` ask for: the stream's creation flags and attribute flags together. Throws
/// std::bad_alloc when there is no memory for the entries.
std::unique_ptr<PacketInfoFillerInt>
create_packet_info_filler(uint64_t flags, const PacketInfoLayout& layout,
                          std::shared_ptr<const TSConvertInterface> convertor);

} // namespace kestrova
