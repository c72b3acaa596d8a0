// An input stream for tests: made and read through either exported family, in any kind of memory.
#pragma once

#include "platform/memory.h"
#include "rig/family.h"
#include "rig/scripted_network.h"
#include "support/udp_frame.h"

#include <kestrova/kestrova.h>

#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace kestrova::test {

enum class InputMemory { library, application, registered };

struct InputOptions {
    Family family = Family::legacy;
    InputMemory memory = InputMemory::library;
    uint32_t rx_type = KVX_UDP_PAYLOAD;
    uint32_t elements = 4096;
    /// 0 for no header area.
    uint16_t header_size = 0;
    uint16_t payload_size = 200;
    /// Per-packet info, in the family's own form, is always added.
    uint64_t attr_flags = 0;
    uint32_t timestamp_format = KVX_TS_RAW_NANOSECONDS;
    const char* nic = "127.0.0.1";
};

/// A chunk of either family, in the legacy form. Its packets are those of the stream's latest chunk.
struct InputChunk : kvx_in_completion {
    kvx_status_t status = KVX_OK;
};

/// From any sender unless `source` names one.
kvx_in_flow_attr flow_to(const sockaddr_in& destination, uint32_t tag = 0, const char* source = "0.0.0.0");

class InputStream {
public:
    /// A refused step fails the test.
    explicit InputStream(const InputOptions& options = {});
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    /// Also fails the test if a byte next to the application's areas was written.
    ~InputStream();

    kvx_stream_id id() const { return id_; }
    uint16_t header_stride() const { return header_.stride_size; }
    uint16_t payload_stride() const { return payload_.stride_size; }

    kvx_status_t attach(const kvx_in_flow_attr& flow);
    kvx_status_t detach(const kvx_in_flow_attr& flow);

    InputChunk next_chunk(size_t min = 0, size_t max = 1 << 20, int32_t timeout_us = 0);

    /// The header and the payload of packet `index` joined, as long as its per-packet info says.
    Bytes packet(const InputChunk& chunk, size_t index) const;

private:
    struct Area {
        platform::Pages pages;
        size_t size = 0;
        uint32_t key = KVN_MKEY_INVALID;
    };

    void create_legacy();
    void create_versioned();
    kvn_mem_region provide(size_t size);

    InputOptions options_;
    sockaddr_in nic_;
    kvx_stream_id id_ = -1;
    kvx_in_memblock header_{};
    kvx_in_memblock payload_{};
    std::vector<Area> areas_;
    kvn_input_chunk_handle handle_{};
    std::vector<kvx_in_packet_info> info_;
};

} // namespace kestrova::test
