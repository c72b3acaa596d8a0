/*
 * Fills the outer-header words that rules are compared with from the headers that Frame has
 * located, leaving the words of absent headers zero.
 */
#include "adapter/steering/match_fields.h"

#include <algorithm>

namespace nibx {

void MatchFields::read_headers(const Frame& frame)
{
    std::fill_n(words.begin(), outer_header_words, 0);
    sampled = 0;

    const HeaderOffsets& at = frame.headers();
    // A located type field also proves that the front has at least 14 bytes, which the reads of
    // both MAC addresses below rely on.
    if (at.ethertype == 0)
        return;
    const uint8_t* const bytes = frame.front().data();
    const auto word = [bytes](size_t offset) { return kestrova::load_big_endian<uint32_t>(bytes + offset); };
    const auto halfword = [bytes](size_t offset) {
        return kestrova::load_big_endian<uint16_t>(bytes + offset);
    };

    constexpr size_t mac_size = 6;
    words[destination_mac] = word(0);
    // The word at byte 4 ends with the first two bytes of the source address, which the mask
    // clears to make room for the VLAN number.
    words[destination_mac_and_vlan] = word(4) & match_bits::mac_tail;
    words[source_mac] = word(mac_size);
    words[source_mac_and_ethertype] = (word(mac_size + 4) & match_bits::mac_tail) | halfword(at.ethertype);

    if (at.ethertype != header::untagged_ethertype) {
        const size_t tag_control = header::untagged_ethertype + header::ethertype_size;
        words[destination_mac_and_vlan] |= halfword(tag_control) & match_bits::vlan_id;
        words[protocol_and_flags] = match_bits::vlan_tagged;
    }
    if (at.ipv4 != 0) {
        // A tagged UDP packet gets 17 << 24 | 1 << 15 | 4 << 9 = 0x11008800.
        words[protocol_and_flags] |= uint32_t{bytes[at.ipv4 + header::ipv4_protocol]}
                                         << match_bits::protocol_shift |
                                     4u << match_bits::ip_version_shift;
        words[source_ipv4] = word(at.ipv4 + header::ipv4_source);
        words[destination_ipv4] = word(at.ipv4 + header::ipv4_destination);
    }
    if (at.udp != 0)
        words[udp_ports] = word(at.udp);
    else if (at.tcp != 0)
        words[tcp_ports] = word(at.tcp);
}

} // namespace nibx
