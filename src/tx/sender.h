// Writes packets and dummies into a send queue.
#pragma once

#include "device/queue_records.h"
#include "statistics/stat_record.h"
#include "tx/doorbell.h"
#include "tx/dummy_schedule.h"
#include "tx/wqe.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kestrova {

/// Of packets whose pairs differ in nothing but their addresses, which advance by these strides.
struct EvenSpacing {
    uint16_t header_stride = 0;
    uint16_t payload_stride = 0;
};

struct PacketRun {
    std::span<const PacketScatterPair> pairs;
    /// Of all headers and payloads together.
    uint64_t bytes = 0;
    std::optional<EvenSpacing> spacing;
};

/// The same packets as one range of a pattern key, all of one size.
struct MultiPacketDescriptor {
    uint64_t address = 0;
    uint32_t lkey = 0;
    uint16_t packet_size = 0;
};

struct SendOptions {
    /// Anything but 0 holds the doorbell back until ring_deferred_doorbell is called with this time.
    uint64_t send_time = 0;
    bool request_completion = true;
    /// Leaves out the dummies that fall due behind the last packet.
    bool skip_trailing_dummies = false;
    uint32_t leading_dummies = 0;
};

/// A post is written whole or not at all. It returns the turns of the paced queue that it takes, one for each
/// packet and each dummy, and 0 when there is no room. Only ring_deferred_doorbell is for other threads.
class SenderSG {
public:
    SenderSG(const SqRecord& sq, double dummy_interval, double extra_dummy, TransmitRecord& statistics);

    /// One entry for each packet. Throws HwException when there is no packet.
    uint32_t send(const PacketRun& packets, const SendOptions& options);

    /// One entry for all packets, unless a dummy has to go among them.
    uint32_t mp_send(const PacketRun& packets, const MultiPacketDescriptor& descriptor,
                     const SendOptions& options);

    /// Takes the turns of `count` packets and of their dummies, and asks for a completion.
    uint32_t send_dummy_packets(const PacketScatterPair& pair, uint32_t count);

    void ring_deferred_doorbell(uint64_t time) { doorbell_.ring_deferred_doorbell(time); }

    /// The entries that a post of that many packets would take now.
    uint64_t get_wqe_count(uint64_t packets, bool skip_trailing_dummies = false) const
    {
        return packets + dummies_.count_ahead(packets, skip_trailing_dummies);
    }

    bool has_room_for(uint64_t packets, uint32_t extra_entries = 0) const
    {
        return packets <= free_entries_ && get_wqe_count(packets) + extra_entries <= free_entries_;
    }

    /// The most packets that a chunk can have, to be posted into the room there is.
    uint32_t get_max_packets() const { return free_entries_; }

    uint32_t free_entries() const { return free_entries_; }

    /// The entries of a completed post are free again.
    void credit(uint32_t entries) { free_entries_ += entries; }

    DummySchedule& dummy_schedule() { return dummies_; }

private:
    bool reserve(uint64_t entries);
    template <typename WritePair>
    void write_entries(size_t count, WritePair write_pair);
    void write_even_packets(const PacketScatterPair& first, size_t count, EvenSpacing spacing);
    void write_packets(std::span<const PacketScatterPair> pairs);
    void write_packets_with_dummies(std::span<const PacketScatterPair> pairs, bool skip_trailing_dummies);
    void write_dummies(const PacketScatterPair& pair, uint64_t count);
    void finish_post(const SendOptions& options);

    const SqRecord sq_;
    uint32_t free_entries_;
    /// The entries written so far, modulo 2^16.
    uint16_t producer_ = 0;
    DummySchedule dummies_;
    TransmitRecord& statistics_;
    Doorbell doorbell_;
};

} // namespace kestrova
