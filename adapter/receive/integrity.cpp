/*
 * Compares the IPv4 and UDP length fields with the bytes that arrived, and computes each checksum
 * only after the length it depends on has passed. The UDP sum also waits for the trim, since its
 * span runs to the end of the frame.
 */
#include "adapter/receive/integrity.h"

#include "adapter/checksum.h"

namespace nibx {

Integrity check_integrity(Frame& frame, bool sums_known_good)
{
    const HeaderOffsets& at = frame.headers();
    if (at.ipv4 == 0)
        return {};

    const auto bytes = frame.front();
    const auto ipv4_header = bytes.subspan(at.ipv4, header::ipv4_size(bytes[at.ipv4]));
    const size_t headers_end = at.udp != 0 ? at.udp + header::udp_size : at.ipv4 + ipv4_header.size();
    const size_t packet_end = at.ipv4 + size_t{frame.halfword_at(at.ipv4 + header::ipv4_total_length)};
    if (packet_end < headers_end || packet_end > bytes.size())
        return {.damaged = true};

    const bool ipv4_good = sums_known_good || internet_sum(ipv4_header) == good_sum;
    if (at.udp == 0)
        return {.ipv4_good = ipv4_good, .damaged = !ipv4_good};

    const size_t datagram_end = at.udp + size_t{frame.halfword_at(at.udp + header::udp_length)};
    // The UDP length must cover its own header and may not reach past the IPv4 packet.
    if (datagram_end < headers_end || datagram_end > packet_end)
        return {.ipv4_good = ipv4_good, .damaged = true};
    // From here on the frame has to be asked for its bytes again, because `bytes` still has the
    // old length.
    frame.trim(datagram_end);

    // RFC 768: a sender that computed no checksum sends 0.
    const bool udp_good = sums_known_good || frame.halfword_at(at.udp + header::udp_checksum) == 0 ||
                          udp_sum(ipv4_header.data(), frame.front().subspan(at.udp)) == good_sum;
    return {.ipv4_good = ipv4_good, .udp_good = udp_good, .damaged = !ipv4_good || !udp_good};
}

} // namespace nibx
