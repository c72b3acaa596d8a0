// Everything about a packet that a rule can compare, as a flat list of words.
#pragma once

#include "adapter/steering/frame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace nibx {

/// How many samples the parse-graph nodes of one port can take in all.
constexpr size_t sample_slot_count = 64;

struct MatchFields {
    /// The first sixteen words are those of the outer-headers block of a rule's match parameters.
    enum Word : uint8_t {
        source_mac = 0,
        source_mac_and_ethertype = 1,
        destination_mac = 2,
        destination_mac_and_vlan = 3,
        protocol_and_flags = 4,
        tcp_ports = 5,
        udp_ports = 7,
        source_ipv4 = 11,
        destination_ipv4 = 15,
        outer_header_words = 16,
        register_c0 = outer_header_words,
        register_c1,
        first_sample,
    };

    MatchFields() { words[register_c0] = words[register_c1] = 0; }

    /// Takes the outer headers from `frame` and forgets the samples. The registers keep their values.
    void read_headers(const Frame& frame);

    void set_sample(size_t slot, uint32_t value)
    {
        words[first_sample + slot] = value;
        sampled |= uint64_t{1} << slot;
    }

    /// A sample's word means something only if its slot's bit is set in `sampled`.
    std::array<uint32_t, first_sample + sample_slot_count> words;
    uint64_t sampled = 0;
};

/// The parts of the words that hold several fields.
namespace match_bits {
constexpr uint32_t mac_tail = 0xFFFF'0000;
constexpr uint32_t vlan_id = 0x0000'0FFF;
constexpr unsigned protocol_shift = 24;
constexpr uint32_t protocol = 0xFFu << protocol_shift;
constexpr uint32_t vlan_tagged = 1u << 15;
constexpr unsigned ip_version_shift = 9;
constexpr uint32_t ip_version = 0xFu << ip_version_shift;
} // namespace match_bits

} // namespace nibx
