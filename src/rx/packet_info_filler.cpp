/*
 * Records the sizes, flow tag and timestamp of received packets in an array that get_packet_info()
 * exposes. The flags choose one of three fillers: one that records nothing, and two that differ in
 * the order of the sizes. fill_packet_info() takes packets in batches and writes each entry at the
 * packet's info_index. finish_chunk() then puts the entries in order and converts them, so it must
 * come after the chunk's last packet.
 */
#include "rx/packet_info_filler.h"

#include "core/log.h"
#include "device/mem_allocator.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kestrova {
namespace {

class NullInfoFiller final : public PacketInfoFillerInt {
public:
    kvx_in_packet_info* get_packet_info() const override { return nullptr; }
    void fill_packet_info(std::span<const RxPacket>) override {}
    void finish_chunk(uint32_t, uint32_t) override {}
};

/// Entries hold the payload size, then the header size.
class PacketInfoLegacyFiller : public PacketInfoFillerInt {
public:
    PacketInfoLegacyFiller(const PacketInfoLayout& layout,
                           std::shared_ptr<const TSConvertInterface> convertor)
        : layout_{layout}, convertor_{std::move(convertor)}, allocator_{init_large_pages()}
    {
        KV_LOG(debug, "strides {} net_len {} hdr_len{}", layout.capacity, layout.network_header_length,
               layout.header_size);
        const uint64_t size = (uint64_t{layout.capacity} + 1) * sizeof(kvx_in_packet_info);
        uint64_t actual_size = 0;
        entries_ = reinterpret_cast<kvx_in_packet_info*>(allocator_->simpleNewAlloc(size, actual_size));
        if (!entries_)
            throw std::bad_alloc{};
    }

    kvx_in_packet_info* get_packet_info() const override { return entries_; }

    void fill_packet_info(std::span<const RxPacket> packets) override { fill(packets, false); }

    void finish_chunk(uint32_t count, uint32_t prepended) override
    {
        // Prepended entries sit at the end of the array. With a capacity of 8, a count of 5 and 2
        // prepended, entries 6 and 7 move to 3 and 4, and the rotation yields 6, 7, 0, 1, 2. The
        // count includes the prepended entries and must not exceed the capacity.
        if (prepended != 0) {
            // First close the gap between the two groups: the cost then follows the chunk and not the array.
            kvx_in_packet_info* const behind_appended = entries_ + count - prepended;
            // Source and target overlap when the gap is smaller than the prepended group, which
            // memcpy would not allow.
            std::memmove(behind_appended, entries_ + layout_.capacity - prepended,
                         prepended * sizeof *entries_);
            std::rotate(entries_, behind_appended, entries_ + count);
        }
        convertor_->convert({entries_, count});
    }

protected:
    bool has_header() const { return layout_.header_size != 0; }

    void fill(std::span<const RxPacket> packets, bool header_first)
    {
        const uint16_t header = layout_.header_size;
        // Signed, so that the difference below can go negative before it is raised to 0: with 42
        // and 20 bytes of headers, a packet of 1262 has a payload of 1200 and one of 50 has none.
        const int overhead = layout_.network_header_length + header;
        for (const RxPacket& packet : packets) {
            // A packet may be shorter than the headers that the stream expects.
            const auto payload = static_cast<uint16_t>(std::max(packet.size - overhead, 0));
            entries_[packet.info_index] = {
                header_first ? header : payload,
                header_first ? payload : header,
                packet.flow_tag,
                packet.raw_timestamp,
            };
        }
    }

private:
    PacketInfoLayout layout_;
    std::shared_ptr<const TSConvertInterface> convertor_;
    std::unique_ptr<MemAllocator> allocator_;
    kvx_in_packet_info* entries_ = nullptr;
};

/// Entries hold the sizes in the order of the sub-blocks: a header, where there is one, comes first.
class PacketInfoFiller final : public PacketInfoLegacyFiller {
public:
    using PacketInfoLegacyFiller::PacketInfoLegacyFiller;

    // Without a header the payload stays first, as in the base class.
    void fill_packet_info(std::span<const RxPacket> packets) override { fill(packets, has_header()); }
};

} // namespace

std::unique_ptr<PacketInfoFillerInt>
create_packet_info_filler(uint64_t flags, const PacketInfoLayout& layout,
                          std::shared_ptr<const TSConvertInterface> convertor)
{
    // If both flags are set, this one wins.
    if (flags & KVX_IN_BUFFER_ATTR_PACKET_INFO)
        return std::make_unique<PacketInfoLegacyFiller>(layout, std::move(convertor));
    if (flags & KVX_IN_BUFFER_ATTR_SUB_BLOCK_PACKET_INFO)
        return std::make_unique<PacketInfoFiller>(layout, std::move(convertor));
    return std::make_unique<NullInfoFiller>();
}

} // namespace kestrova
