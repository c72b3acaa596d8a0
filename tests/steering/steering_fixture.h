// Device configurations, flows and frames for the tests of the steering layouts.
#pragma once

#include "rig/input_stream.h"
#include "rig/rig.h"

#include <gmock/gmock.h>

namespace kestrova::test {

// Configuration flags.
constexpr uint64_t split_config = 0x1;
constexpr uint64_t split_with_csrc_config = 0x3;
constexpr uint64_t ecpri_config = 0x4000'0000;

kvx_status_t apply_config(uint64_t flags, Family family = Family::legacy, const char* ip = "127.0.0.1");
kvx_status_t revert_config(uint64_t flags, Family family = Family::legacy, const char* ip = "127.0.0.1");

/// `count` bytes, none of them 0, that differ with the seed.
Bytes pattern(size_t count, uint32_t seed);
Bytes bytes_at(const void* start, size_t offset, size_t count);
Bytes operator+(Bytes front, const Bytes& back);

/// Raises the limit on open sockets, where the host has one. False when it may not be raised that far.
bool allow_open_sockets(size_t count);

// Dynamic header/data split

constexpr uint16_t video_payload_size = 120;

InputOptions split_stream(uint16_t header_size = 32);

struct VideoPacket {
    uint32_t sequence = 0;
    uint8_t csrc_count = 0;
    /// 0 stands for a first SRD of length zero, behind whose length field the header is taken to end.
    uint8_t srd_count = 1;
    bool has_extension = false;

    /// From the start of the RTP header.
    Bytes header() const;
    Bytes padded_header(size_t size) const;
    /// The bits that would tell of a further SRD are set in it, which must not mislead the parser.
    Bytes payload() const;
    Bytes frame(const sockaddr_in& destination, const char* source = "127.0.0.9", uint16_t vlan_id = 0) const;
};

// eCPRI

/// The headers of an IQ data message, up to the samples.
constexpr uint16_t ecpri_header_size = 16;
constexpr uint16_t ecpri_payload_size = 48;

InputOptions ecpri_stream();

struct EcpriFlow {
    uint64_t source_mac = 0x02'11'22'33'44'55;
    uint64_t destination_mac = 0x06'AA'BB'CC'DD'EE;
    uint16_t vlan_id = 0x123;
    uint16_t pc_id = 0xA1B2;
    uint8_t subframe_id = 3;
    uint8_t slot_id = 4;
    uint16_t section_id = 0x9C5;

    kvx_in_flow_attr_ex attributes() const;
    kvx_status_t attach_to(const InputStream& stream) const;
    kvx_status_t detach_from(const InputStream& stream) const;

    Bytes frame(uint8_t symbol_id, uint16_t start_prb, const Bytes& samples) const;
    Bytes frame() const { return frame(0, 0, pattern(ecpri_payload_size, 0)); }
};

} // namespace kestrova::test
