#include "tx/sender.h"

#include "core/exceptions.h"
#include "core/log.h"

#include <array>
#include <bit>
#include <cstring>

namespace kestrova {
namespace {

constexpr uint32_t segment_size = 16;

/// A segment in a register, which one store writes.
using Segment = uint32_t __attribute__((vector_size(segment_size)));

template <typename Record>
Segment words_of(const Record& record)
{
    const auto words = std::bit_cast<std::array<uint32_t, 4>>(record);
    return Segment{words[0], words[1], words[2], words[3]};
}

/// Scatter entries that lie one stride apart.
class ScatterSeries {
public:
    ScatterSeries(const ScatterEntry& first, uint16_t stride)
        : size_and_key_{std::bit_cast<std::array<uint64_t, 2>>(first)[0]},
          address_{first.address},
          stride_{stride}
    {}

    void write_next(uint8_t* to)
    {
        using Halves = uint64_t __attribute__((vector_size(segment_size)));
        const Halves entry{size_and_key_, to_big_endian(address_)};
        std::memcpy(to, &entry, sizeof entry);
        address_ += stride_;
    }

private:
    uint64_t size_and_key_;
    uint64_t address_;
    uint64_t stride_;
};

be32 first_word(WqeOperation operation, uint16_t counter)
{
    return static_cast<uint32_t>(operation) | uint32_t{counter} << 8;
}

template <typename Wqe>
WqeCtrlSeg control_segment(WqeOperation operation, uint16_t counter, uint32_t sqn)
{
    return {.operation_and_index = first_word(operation, counter),
            .queue_and_size = sqn << 8 | uint32_t{sizeof(Wqe) / segment_size}};
}

constexpr WqeEthSeg ethernet_segment(uint16_t mss)
{
    return {.checksum_flags = WqeEthSeg::compute_ip_checksum | WqeEthSeg::compute_udp_checksum, .mss = mss};
}

void require_packets(const PacketRun& packets, const char* caller)
{
    if (packets.pairs.empty()) [[unlikely]] {
        KV_LOG_AS(caller, error, "got bad parameters sges {} packet_num {}",
                  static_cast<const void*>(packets.pairs.data()), packets.pairs.size());
        throw HwException{"bad parameters for send sg", KVX_ERR_INTERNAL};
    }
}

} // namespace

SenderSG::SenderSG(const SqRecord& sq, double dummy_interval, double extra_dummy, TransmitRecord& statistics)
    : sq_{sq},
      free_entries_{sq.wqe_count},
      dummies_{dummy_interval, extra_dummy},
      statistics_{statistics},
      doorbell_{sq}
{
    KV_LOG(debug, "SQ num {:#x} buf {} stride {} cnt {} dummyInt {} extra_dummy {}", sq.sqn,
           static_cast<const void*>(sq.wqe_buffer), sq.wqe_stride, sq.wqe_count, dummy_interval, extra_dummy);
}

uint32_t SenderSG::send(const PacketRun& packets, const SendOptions& options)
{
    require_packets(packets, __func__);
    const size_t count = packets.pairs.size();
    const uint64_t entries = options.leading_dummies + get_wqe_count(count, options.skip_trailing_dummies);
    if (!reserve(entries))
        return 0;

    write_dummies(packets.pairs.front(), options.leading_dummies);
    if (dummies_.quiet_for(count)) {
        if (packets.spacing)
            write_even_packets(packets.pairs.front(), count, *packets.spacing);
        else
            write_packets(packets.pairs);
        dummies_.pass(count);
    } else {
        write_packets_with_dummies(packets.pairs, options.skip_trailing_dummies);
    }
    finish_post(options);

    statistics_.packets += count;
    statistics_.bytes += packets.bytes;
    statistics_.send_entries += count;
    statistics_.dummy_entries += entries - count;
    return static_cast<uint32_t>(entries);
}

uint32_t SenderSG::mp_send(const PacketRun& packets, const MultiPacketDescriptor& descriptor,
                           const SendOptions& options)
{
    require_packets(packets, __func__);
    if (options.leading_dummies + get_wqe_count(1, options.skip_trailing_dummies) != 1)
        return send(packets, options);
    if (!reserve(1))
        return 0;

    const auto count = static_cast<uint32_t>(packets.pairs.size());
    const MultiPacketWqe wqe{
        .control = control_segment<MultiPacketWqe>(WqeOperation::multi_packet, producer_, sq_.sqn),
        .ethernet = ethernet_segment(descriptor.packet_size),
        .packets = {count * descriptor.packet_size, descriptor.lkey, descriptor.address}};
    std::memcpy(wqe_at(sq_, producer_++), &wqe, sizeof wqe);
    dummies_.pass(count);
    finish_post(options);

    statistics_.packets += count;
    statistics_.bytes += packets.bytes;
    statistics_.send_entries += 1;
    return count;
}

uint32_t SenderSG::send_dummy_packets(const PacketScatterPair& pair, uint32_t count)
{
    const uint64_t entries = get_wqe_count(count);
    if (!reserve(entries)) {
        KV_LOG(debug, "not enough wqes, requested {} available {}", entries, free_entries_);
        return 0;
    }

    write_dummies(pair, entries);
    dummies_.pass_with_dummies(count, entries - count);
    finish_post({});

    statistics_.dummy_entries += entries;
    return static_cast<uint32_t>(entries);
}

bool SenderSG::reserve(uint64_t entries)
{
    if (entries > free_entries_)
        return false;
    free_entries_ -= static_cast<uint32_t>(entries);
    statistics_.free_entries = free_entries_;
    return true;
}

/// `write_pair` is called for each packet in turn, with the place of its pair.
template <typename WritePair>
void SenderSG::write_entries(size_t count, WritePair write_pair)
{
    // In locals, because for all the compiler knows each store to the queue could change a member.
    const SqRecord sq = sq_;
    Segment control = words_of(control_segment<SendWqe>(WqeOperation::send, 0, sq.sqn));
    const Segment ethernet = words_of(ethernet_segment(0));
    uint16_t counter = producer_;
    // The queue is seldom in the cache, so the fewer stores an entry takes, the more entries are fetched at
    // once.
    for (; count != 0; --count) {
        uint8_t* const wqe = wqe_at(sq, counter);
        control[0] = std::bit_cast<uint32_t>(first_word(WqeOperation::send, counter++));
        std::memcpy(wqe + offsetof(SendWqe, control), &control, sizeof control);
        std::memcpy(wqe + offsetof(SendWqe, ethernet), &ethernet, sizeof ethernet);
        write_pair(wqe + offsetof(SendWqe, packet));
    }
    producer_ = counter;
}

void SenderSG::write_packets(std::span<const PacketScatterPair> pairs)
{
    write_entries(pairs.size(),
                  [pair = pairs.data()](uint8_t* to) mutable { std::memcpy(to, pair++, sizeof *pair); });
}

/// Working the pairs out is quicker than fetching them, which a stream does once in several frames.
void SenderSG::write_even_packets(const PacketScatterPair& first, size_t count, EvenSpacing spacing)
{
    ScatterSeries headers{first.header, spacing.header_stride};
    ScatterSeries payloads{first.payload, spacing.payload_stride};
    write_entries(count, [&](uint8_t* to) {
        headers.write_next(to + offsetof(PacketScatterPair, header));
        payloads.write_next(to + offsetof(PacketScatterPair, payload));
    });
}

void SenderSG::write_packets_with_dummies(std::span<const PacketScatterPair> pairs,
                                          bool skip_trailing_dummies)
{
    for (const PacketScatterPair& pair : pairs) {
        write_packets({&pair, 1});
        const uint32_t due = dummies_.step();
        if (!skip_trailing_dummies || &pair != &pairs.back())
            write_dummies(pair, due);
    }
}

void SenderSG::write_dummies(const PacketScatterPair& pair, uint64_t count)
{
    Segment control = words_of(control_segment<DummyWqe>(WqeOperation::dummy, 0, sq_.sqn));
    for (; count != 0; --count) {
        uint8_t* const wqe = wqe_at(sq_, producer_);
        control[0] = std::bit_cast<uint32_t>(first_word(WqeOperation::dummy, producer_++));
        std::memcpy(wqe + offsetof(DummyWqe, control), &control, sizeof control);
        std::memcpy(wqe + offsetof(DummyWqe, packet), &pair, sizeof pair);
    }
}

void SenderSG::finish_post(const SendOptions& options)
{
    if (options.request_completion)
        wqe_at(sq_, static_cast<uint16_t>(producer_ - 1))[offsetof(WqeCtrlSeg, flags)] =
            WqeCtrlSeg::completion_requested;
    if (options.send_time != 0)
        doorbell_.defer(producer_, options.send_time);
    else
        doorbell_.ring_doorbell(producer_);
}

} // namespace kestrova
