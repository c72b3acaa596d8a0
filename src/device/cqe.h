// The completion entry that the adapter writes for both data paths, and how a completion queue is read and
// armed.
#pragma once

#include "device/queue_records.h"
#include "util/byte_order.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kestrova {

enum class CqeOpcode : uint8_t {
    send = 0x0,
    receive = 0x2,
    send_error = 0xD,
    receive_error = 0xE,
    /// The entry was never written.
    invalid = 0xF,
};

struct CqeSyndromes {
    uint8_t hw_syndrome;
    uint8_t hw_syndrome_type;
    uint8_t vendor_syndrome;
    uint8_t syndrome;
};

struct Cqe {
    static constexpr uint8_t ip_checksum_good = 0x2;
    static constexpr uint8_t udp_checksum_good = 0x4;
    static constexpr uint32_t filler_flag = 0x8000'0000;
    static constexpr uint32_t low_24_bits = 0xFF'FFFF;

    uint8_t reserved_0[8];
    /// Direct placement: the packet's sequence number.
    be32 placement_sequence;
    uint8_t reserved_12[16];
    uint8_t checksum_bits;
    uint8_t reserved_29[3];
    be32 user_index_word;
    uint8_t reserved_36[8];
    /// Striding queue: the filler flag and the packet's length. Direct placement: a running byte counter.
    be32 byte_count;
    /// In the queue's timestamp format. An error entry has its syndromes in the second half.
    be64 timestamp;
    /// Receiving: the flow tag. Send error: the failed entry's opcode and the queue number.
    be32 tag_word;
    /// Striding queue: the packet's stride within its work-queue entry. Otherwise that entry's counter.
    be16 wqe_counter;
    uint8_t reserved_62;
    /// The opcode in the high four bits and the owner in the lowest. The adapter writes it last.
    uint8_t op_own;

    CqeOpcode opcode() const { return static_cast<CqeOpcode>(op_own >> 4); }

    bool is_filler() const { return (byte_count & filler_flag) != 0; }
    uint16_t packet_length() const { return static_cast<uint16_t>(byte_count); }
    uint32_t flow_tag() const { return tag_word & low_24_bits; }

    bool checksums_good() const
    {
        constexpr uint8_t both = ip_checksum_good | udp_checksum_good;
        return (checksum_bits & both) == both;
    }

    uint32_t user_index() const { return user_index_word & low_24_bits; }
    uint32_t failed_wqe_opcode() const { return tag_word >> 24; }

    CqeSyndromes syndromes() const
    {
        const uint64_t word = timestamp;
        return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    }
};

static_assert(sizeof(Cqe) == 64);
static_assert(offsetof(Cqe, placement_sequence) == 8 && offsetof(Cqe, checksum_bits) == 28);
static_assert(offsetof(Cqe, user_index_word) == 32 && offsetof(Cqe, byte_count) == 44);
static_assert(offsetof(Cqe, timestamp) == 48 && offsetof(Cqe, tag_word) == 56);
static_assert(offsetof(Cqe, wqe_counter) == 60 && offsetof(Cqe, op_own) == 63);

/// The entry at the consumer counter, or null while it is the adapter's. Read all that is needed of it before
/// the counter is published: from then on the adapter may write it again.
inline const Cqe* next_cqe(const kvx_cq& cq, uint32_t consumer_counter)
{
    // Where slots are 128 bytes long, the entry is the second half.
    uint8_t* const slot = cq.buffer + size_t{consumer_counter & (cq.entry_count - 1)} * cq.entry_size;
    Cqe* const entry = reinterpret_cast<Cqe*>(slot + cq.entry_size - sizeof(Cqe));

    // The acquire keeps every other read of the entry behind the test of its owner.
    const uint8_t op_own = std::atomic_ref{entry->op_own}.load(std::memory_order_acquire);
    const bool odd_lap = (consumer_counter & cq.entry_count) != 0;
    if (static_cast<CqeOpcode>(op_own >> 4) == CqeOpcode::invalid || ((op_own & 1) != 0) != odd_lap)
        return nullptr;
    return entry;
}

/// Asks for one event when there is a completion beyond `consumer_counter`. It follows Device::pre_arm_cq.
inline void ring_arm_doorbell(const kvx_cq& cq, uint32_t consumer_counter)
{
    constexpr size_t arm_register_offset = 0x20;
    const uint32_t arm_word = (cq.arm_sequence & 3) << 28 | (consumer_counter & Cqe::low_24_bits);
    write_doorbell(cq.doorbell_record + 1, arm_word);
    write_doorbell_register(reinterpret_cast<uint64_t*>(cq.uar_page + arm_register_offset),
                            to_big_endian(uint64_t{arm_word} << 32 | cq.cqn));
}

} // namespace kestrova
