/*
 * Builds the frames that the steering tests send and the bytes they expect to find in memory. A
 * packet's header, payload and padded header all come from the same few fields, so what is
 * injected and what is compared cannot drift apart. Payloads are patterns seeded by the sequence
 * number or by the test, which ties bytes to their packet. The rest wraps the two families of
 * configuration calls and the attaching and detaching of eCPRI flows.
 */
#include "steering_fixture.h"

namespace kestrova::test {
namespace {

// Writes the number's low bytes in network order: 0x8102 in 2 bytes gives 0x81, 0x02. Higher bits
// are cut off, which header() relies on when it writes a 32-bit sequence into 2 bytes.
void append(Bytes& bytes, uint64_t number, size_t size)
{
    while (size-- > 0)
        bytes.push_back(static_cast<uint8_t>(number >> 8 * size));
}

} // namespace

kvx_status_t apply_config(uint64_t flags, Family family, const char* ip)
{
    const kvx_device_config legacy{flags, ipv4(ip)};
    const kvn_device_iface device{ipv4(ip)};
    const kvn_device_config config{flags};
    return family == Family::legacy ? kvx_set_device_config(&legacy)
                                    : kvn_apply_device_config_v1(&device, &config);
}

kvx_status_t revert_config(uint64_t flags, Family family, const char* ip)
{
    const kvx_device_config legacy{flags, ipv4(ip)};
    const kvn_device_iface device{ipv4(ip)};
    const kvn_device_config config{flags};
    return family == Family::legacy ? kvx_unset_device_config(&legacy)
                                    : kvn_revert_device_config_v1(&device, &config);
}

// The top bit is set in each byte, so a pattern cannot be mistaken for zeroed memory. Seed 1 gives
// 0x85, 0x88, 0x8B.
Bytes pattern(size_t count, uint32_t seed)
{
    Bytes bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(0x80 | (seed * 5 + i * 3)));
    return bytes;
}

Bytes bytes_at(const void* start, size_t offset, size_t count)
{
    const uint8_t* const first = static_cast<const uint8_t*>(start) + offset;
    return Bytes(first, first + count);
}

Bytes operator+(Bytes front, const Bytes& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

InputOptions split_stream(uint16_t header_size)
{
    return {.header_size = header_size, .payload_size = video_payload_size, .attr_flags = 0x10};
}

Bytes VideoPacket::header() const
{
    Bytes bytes;
    // Version 2, the extension bit and the CSRC count: 3 CSRCs give 0x83. Setting has_extension
    // changes only this bit, and no extension is written.
    append(bytes, 0x80 | has_extension << 4 | csrc_count, 1);
    append(bytes, 96, 1);
    append(bytes, sequence, 2);
    append(bytes, 0x1122'3344'5566'7788, 8);
    for (uint32_t csrc = 0; csrc < csrc_count; ++csrc)
        append(bytes, 0xC5C5'C500 + csrc, 4);

    // The upper half of the sequence number follows the CSRCs. For 0x7'0004 this writes 7, after
    // the 4 in the RTP header.
    append(bytes, sequence >> 16, 2);
    // Without SRDs a zero length stands in their place, which makes the shortest header 16 bytes.
    if (srd_count == 0)
        append(bytes, 0, 2);
    for (uint32_t srd = 1; srd <= srd_count; ++srd) {
        append(bytes, video_payload_size / srd_count, 2);
        append(bytes, 0x8100 + srd, 2);
        // The top bit says that another SRD follows, so the last goes without it: two SRDs give
        // 0x8231 and 0x0232.
        append(bytes, (srd < srd_count ? 0x8000 : 0) + 0x0230 + srd, 2);
    }
    return bytes;
}

Bytes VideoPacket::padded_header(size_t size) const
{
    Bytes bytes = header();
    // Growing appends zeros, but a size below the header's own length would cut it.
    bytes.resize(size);
    return bytes;
}

Bytes VideoPacket::payload() const
{
    return pattern(video_payload_size, sequence);
}

Bytes VideoPacket::frame(const sockaddr_in& destination, const char* source, uint16_t vlan_id) const
{
    return udp_frame(socket_address(source, 4000), destination, header() + payload(), vlan_id);
}

InputOptions ecpri_stream()
{
    return {.rx_type = KVX_ECPRI_PLACEMENT,
            .elements = 8192,
            .header_size = ecpri_header_size,
            .payload_size = ecpri_payload_size,
            .attr_flags = 0x4000'0000};
}

kvx_in_flow_attr_ex EcpriFlow::attributes() const
{
    kvx_in_flow_attr_ex flow{};
    flow.l2_value.src_mac = source_mac;
    flow.l2_value.dst_mac = destination_mac;
    flow.l2_value.vlan_id = vlan_id;
    flow.app_layer_type = 1;
    flow.ecpri_value = KVX_ECPRI_MATCH(pc_id, subframe_id, slot_id, section_id);
    // Neither the tag nor the masks, which are left at 0, have any effect.
    flow.flow_tag = 77;
    return flow;
}

kvx_status_t EcpriFlow::attach_to(const InputStream& stream) const
{
    const kvx_in_flow_attr_ex flow = attributes();
    return kvx_in_attach_flow_ex(stream.id(), &flow);
}

kvx_status_t EcpriFlow::detach_from(const InputStream& stream) const
{
    const kvx_in_flow_attr_ex flow = attributes();
    return kvx_in_detach_flow_ex(stream.id(), &flow);
}

Bytes EcpriFlow::frame(uint8_t symbol_id, uint16_t start_prb, const Bytes& samples) const
{
    Bytes bytes;
    append(bytes, destination_mac, 6);
    append(bytes, source_mac, 6);
    // The tag's type and ID go out as one number, so VLAN 0x923 becomes 81 00 09 23.
    append(bytes, 0x8100'0000 | vlan_id, 4);
    append(bytes, 0xAEFE, 2);

    append(bytes, 0x1000, 2); // Revision 1, IQ data.
    // The 12 bytes are those from pc_id to the section word, so 48 bytes of samples give 60.
    append(bytes, 12 + samples.size(), 2);
    append(bytes, pc_id, 2);
    append(bytes, 0x5A80, 2); // The sequence id.
    append(bytes, 0x1042, 2); // Direction, version and frame id.
    // Subframe 1, slot 4 and symbol 13 give 0x110D.
    append(bytes, subframe_id << 12 | slot_id << 6 | symbol_id, 2);
    // The section takes the top 12 bits: 0x1C5 with block 272 gives 0x1C51'1001. It is widened to
    // unsigned first, because 0x9C4 shifted by 20 does not fit into an int.
    append(bytes, uint32_t{section_id} << 20 | start_prb << 8 | 1, 4);
    return bytes + samples;
}

} // namespace kestrova::test
